// Start page of the test asset set: waits for the backend port that the
// desktop program sets on every page load, shows it and reports it once.
const started = performance.now();
function report() {
  const port = window.__SCADA_BACKEND_PORT__;
  if (typeof port !== "number") {
    setTimeout(report, 25);
    return;
  }
  document.getElementById("port").textContent = "backend port: " + port;
  document.body.dataset.port = String(port);
  console.log("ombrel-page-script backend-port=" + port + " after-ms=" + Math.round(performance.now() - started));
}
report();
