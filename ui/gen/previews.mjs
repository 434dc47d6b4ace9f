// Renders the model library's preview pictures (/models/preview) and the
// rendered equipment pictures (/graphics/webp) from the generated models in
// headless Chromium with three's WebGL renderer, as WebP with transparency.
// Run after gen/models.mjs; its output is committed with this script.
//   node gen/previews.mjs <asset root (holding models/)>
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { chromium } from 'playwright-core';
import { HEROES } from './modelTable.mjs';

const require = createRequire(import.meta.url);
const THREE_DIR = join(dirname(require.resolve('three')), '..');
const root = process.argv[2];
const manifest = JSON.parse(readFileSync(join(root, 'models', 'manifest.json'), 'utf8'));

// Pictures of the equipment graphics: the model and whether it is shown running.
const PICTURES = {
  booster_pump_3d: ['BoosterPumpDetailed', false], booster_pump_run_3d: ['BoosterPumpDetailed', true], chiller: ['Chiller', false], chiller_run: ['Chiller', true],
  fire_tank_3d: ['FireTank3D', false], heating_coil_off: ['HotWaterCoil2D', false], heating_coil_on: ['HotWaterCoil2D', true], hex: ['Hex', false], hex_run: ['Hex', true],
  hex_pump: ['CentrifugalPump', false], hex_pump_run: ['CentrifugalPump', true], septic_tank_3d: ['SepticTank3D', false], start_btn: ['PushButtonGreen', true],
  stop_btn: ['PushButtonRed', false], water_tank_3d: ['WaterTank3D', false],
};

const PAGE = `<!doctype html><html><body style="margin:0;background:transparent">
<script type="importmap">{"imports":{"three":"http://assets.invalid/three/build/three.module.js","three/addons/":"http://assets.invalid/three/examples/jsm/"}}</script>
<script type="module">
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
const loader = new GLTFLoader();
const load = (id) => loader.loadAsync('http://assets.invalid/models/glb/' + id + '.glb').then((g) => g.scene);
// Draws the models in a grid of cells on one transparent canvas; returns the WebP data URL.
window.render = async (ids, width, height, cols, running) => {
  const canvas = document.createElement('canvas');
  canvas.width = width; canvas.height = height;
  const renderer = new THREE.WebGLRenderer({ canvas, alpha: true, antialias: true, preserveDrawingBuffer: true });
  renderer.setClearColor(0x000000, 0);
  renderer.setScissorTest(true);
  const rows = Math.ceil(ids.length / cols);
  const cw = Math.floor(width / cols), ch = Math.floor(height / rows);
  for (const [i, id] of ids.entries()) {
    const scene = new THREE.Scene();
    scene.add(new THREE.HemisphereLight(0xffffff, 0x445566, 2.2));
    const sun = new THREE.DirectionalLight(0xffffff, 2.5); sun.position.set(3, 5, 4); scene.add(sun);
    const model = await load(id);
    if (running) {
      // A lamp is too small to tell running from stopped at palette size: a
      // running machine also shows its motor and shell in a green glow, a
      // heating coil glows hot, a lit button glows in its own colour.
      let lit = false;
      model.traverse((o) => {
        const m = o.material;
        if (!m) return;
        if (/_lamp_off$/.test(m.name)) { m.emissive = new THREE.Color(0x22ff66); m.emissiveIntensity = 3; lit = true; }
        if (/^(copper|Copper)$/.test(m.name)) { m.emissive = new THREE.Color(0xff4a00); m.emissiveIntensity = 0.9; lit = true; }
        if (/^(green|red)$/.test(m.name)) { m.emissive = new THREE.Color(m.name === 'green' ? 0x22ff66 : 0xff3322); m.emissiveIntensity = 0.7; lit = true; }
      });
      model.traverse((o) => {
        const m = o.material;
        if (m && lit && /^(motor|body)$/.test(m.name)) m.emissive = new THREE.Color(0x0f5a2a);
        // Equipment without a lamp or a moving part (a heat exchanger) shows running as a warm shell.
        if (m && !lit && m.name === 'body') m.emissive = new THREE.Color(0x662200);
      });
    }
    scene.add(model);
    const box = new THREE.Box3().setFromObject(model);
    const size = box.getSize(new THREE.Vector3()), centre = box.getCenter(new THREE.Vector3());
    const r = Math.max(size.x, size.y, size.z) || 1;
    const camera = new THREE.PerspectiveCamera(30, cw / ch, 0.01, 100);
    // From one corner view, moved in or out until the box's corners fill 85 per cent of the cell:
    // a long skid of pumps would otherwise be a thin strip in a square picture.
    const dir = new THREE.Vector3(1.3, 0.9, 1.8).normalize();
    let distance = r * 2.8;
    const corners = [0, 1, 2, 3, 4, 5, 6, 7].map((k) => new THREE.Vector3(k & 1 ? box.max.x : box.min.x, k & 2 ? box.max.y : box.min.y, k & 4 ? box.max.z : box.min.z));
    for (let pass = 0; pass < 4; pass++) {
      camera.position.copy(centre).addScaledVector(dir, distance);
      camera.lookAt(centre);
      camera.updateMatrixWorld();
      const extent = Math.max(...corners.map((c) => { const p = c.clone().project(camera); return Math.max(Math.abs(p.x), Math.abs(p.y)); }));
      distance *= extent / 0.85;
    }
    camera.position.copy(centre).addScaledVector(dir, distance);
    camera.lookAt(centre);
    const x = (i % cols) * cw, y = height - (Math.floor(i / cols) + 1) * ch;
    renderer.setViewport(x, y, cw, ch); renderer.setScissor(x, y, cw, ch);
    renderer.render(scene, camera);
  }
  return canvas.toDataURL('image/webp', 0.9);
};
window.ready = true;
</script></body></html>`;

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-dev-shm-usage'] });
const page = await browser.newPage();
await page.route('http://assets.invalid/**', (route) => {
  const path = decodeURIComponent(new URL(route.request().url()).pathname);
  const file = path.startsWith('/three/') ? join(THREE_DIR, path.slice('/three/'.length)) : join(root, path);
  route.fulfill({ body: readFileSync(file), contentType: path.endsWith('.js') ? 'text/javascript' : 'application/octet-stream' });
});
await page.route('http://page.invalid/', (route) => route.fulfill({ body: PAGE, contentType: 'text/html' }));
await page.goto('http://page.invalid/');
await page.waitForFunction(() => window.ready === true);
const write = async (path, ids, w, h, cols, running = false) => {
  const url = await page.evaluate(([a, b, c, d, e]) => window.render(a, b, c, d, e), [ids, w, h, cols, running]);
  if (!url.startsWith('data:image/webp;base64,')) throw new Error(`no WebP for ${path}`);
  mkdirSync(dirname(join(root, path)), { recursive: true });
  writeFileSync(join(root, path), Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
};
const t0 = Date.now();
for (const id of HEROES) await write(`models/preview/hero-${id}.webp`, [id], 960, 640, 1);
for (const s of manifest.sheets) await write(`models/preview/${s.file}`, s.ids, 2200, 1600, 5);
for (const [name, [id, running]] of Object.entries(PICTURES)) await write(`graphics/webp/${name}.webp`, [id], 512, 512, 1, running);
console.log(`previews rendered in ${Date.now() - t0} ms`);
await browser.close();
