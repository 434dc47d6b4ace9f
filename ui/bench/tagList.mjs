// Tag list benchmark in headless Chromium: 50,000 tags, a tenth of their
// values changing on each update, drawn by the tag management dialog
// (subject) against a plain TanStack Virtual list of the same rows
// (baseline), both fed through the live tag store.
//
//   node bench/tagList.mjs [--rounds=40] [--scrolls=12] [--period=500] [--loads=5]
//
// Each side runs in its own page on its own site, so in its own renderer
// process; main-thread time is the TaskDuration Chromium counts for that
// process. A round, sides in ABBA order: one update (from the store update
// to the end of the frame that draws it), then a number of scroll steps of
// 20 rows each (to the end of the frame that draws the new rows); the
// round's scroll figure is the 95th percentile of its steps. Rounds start
// one period apart. Goals: subject/baseline at most 1.5 at the median, for
// the time per update and for the scroll frame p95; and the dialog's first
// paint (median of fresh loads: the first frame that shows the dialog)
// under 300 ms. The time until its rows show (the 50,000-tag reply
// answered after 50 ms, parsed and listed) is reported for information. Exit 1 when a goal is missed, 2 when the
// benchmark fails.
import { abbaRounds, noPageErrors, openSide, ownRenderers, parseFlags, pct, ratio, runBench, SIDES, span, stats, taskMs, ms, verdict } from './benchKit.mjs';

const RATIO_GOAL = 1.5;
const TAGS = 50_000;

/** The tag list of the benchmark, every field as the tag route answers it, so the reply is as long as the server's. */
function tagMap(n) {
  const kinds = ['AI', 'AO', 'BI', 'BO', 'AD', 'BD', 'VA', 'VD', 'SV'];
  const map = {};
  for (let i = 0; i < n; i++) {
    const type = kinds[i % kinds.length];
    const id = `tag_${i}`;
    (map[type] ??= {})[id] = {
      id, name: `태그 ${i} ${type}`, type, alias: null, mobile_expose: true, address: String(40001 + (i % 9000)), unit: null, scale: 1, deadband: 0,
      description: null, value: '0', comment: null, range_min: '0', range_max: '100', off_label: null, on_label: null, priority: null, ai_anomaly: false,
      data_type: 'Int16', comm_port: '', read_expr: null, write_expr: null, bems_category: null, opcua_expose: true, bacnet_expose: true, mqtt_expose: true,
      modbus_server_address: null, bacnet_object_id: null,
    };
  }
  return map;
}
const PAINT_GOAL_MS = 300;

const flags = parseFlags(['rounds', 'scrolls', 'period', 'loads', 'warmup']);
const rounds = Math.max(4, flags.rounds ?? 40);
const scrolls = Math.max(4, flags.scrolls ?? 12);
const period = Math.max(100, flags.period ?? 500);
const loads = Math.max(1, flags.loads ?? 5);
const warmup = Math.max(0, flags.warmup ?? 4);

const tagList = JSON.stringify(tagMap(TAGS));
const reply = (res, body) => {
  res.writeHead(200, { 'content-type': 'application/json', 'cache-control': 'no-store' });
  res.end(body);
};
// The routes the dialog reads, as the server answers them; the tag list
// 50 ms late, about what the server takes to read 50,000 tags.
function api(req, res) {
  const url = req.url ?? '/';
  if (url.startsWith('/api/tags?all=true')) setTimeout(() => reply(res, tagList), url.includes('bench=seed') ? 0 : 50);
  else if (url.startsWith('/api/configs')) reply(res, '{"status":"success","data":{"commType":"development"}}');
  else if (url.startsWith('/api/modbus/tag-freshness')) reply(res, '{"status":"success","tags":{}}');
  else if (url.startsWith('/api/')) {
    res.writeHead(404);
    res.end('{}');
  } else return false;
  return true;
}

const pageBuild = { tmpName: 'ombrel-ui-bench-taglist-', chunkSizeWarningLimit: 8192, extra: { worker: { format: 'es' } }, buildExtra: { target: 'es2022' } };
await runBench({ html: 'tagList.html', ...pageBuild, api }, async ({ browser, port }) => {
  const pageOpts = { viewport: { width: 1600, height: 1000 }, timeout: 60000, ready: () => window.__bench?.ready() };

  // First paint of the dialog, each load in a fresh page.
  const paints = [];
  for (let i = 0; i < loads; i++) {
    const { page, problems } = await openSide(browser, port, 'tagList.html', 'subject', pageOpts);
    const p = await page.evaluate(() => window.__bench.firstPaint());
    if (problems.length) throw new Error(problems.join('; '));
    paints.push(p);
    await page.close();
  }
  const paintRows = stats(paints.map((p) => p.rows));
  const paintFrame = stats(paints.map((p) => p.frame));

  const sides = {};
  for (const side of SIDES) sides[side] = { ...(await openSide(browser, port, 'tagList.html', side, { ...pageOpts, cdp: true })), update: [], scrollP95: [] };
  await ownRenderers(browser);
  const shown = {};
  for (const side of SIDES) shown[side] = await sides[side].page.evaluate(() => window.__bench.shownRows());
  const info = await sides.subject.page.evaluate(() => ({ tags: window.__bench.tags, changed: window.__bench.changed }));
  console.log(`${info.tags} tags, ${info.changed} values changed per update; rows drawn: subject ${shown.subject}, baseline ${shown.baseline}`);

  console.log(`${warmup} warm-up and ${rounds} measured rounds, one every ${period} ms: an update and ${scrolls} scroll steps per side, ABBA`);
  const took = await abbaRounds({ warmup, count: rounds, period }, async (side, k, measured) => {
    const s = sides[side];
    let before = await taskMs(s.cdp);
    const drawn = await s.page.evaluate((step) => window.__bench.update(step), k);
    let after = await taskMs(s.cdp);
    if (drawn === 0) throw new Error(`${side}: an update left no rows drawn`);
    const upd = after - before;
    const steps = [];
    for (let i = 0; i < scrolls; i++) {
      before = after;
      await s.page.evaluate(() => window.__bench.scroll(20));
      after = await taskMs(s.cdp);
      steps.push(after - before);
    }
    const p95 = pct(steps, 95);
    if (measured) {
      s.update.push(upd);
      s.scrollP95.push(p95);
    }
    return { upd, p95 };
  });
  const updateRatios = took.map((t) => ratio(t.subject.upd, t.baseline.upd));
  const scrollRatios = took.map((t) => ratio(t.subject.p95, t.baseline.p95));
  noPageErrors(sides);

  console.log(`${'main-thread ms'.padEnd(34)}${'p50'.padStart(9)}${'p95'.padStart(9)}`);
  for (const side of SIDES) {
    const s = sides[side];
    console.log(`${`${side} per update`.padEnd(34)}${ms(pct(s.update, 50))}${ms(pct(s.update, 95))}`);
    console.log(`${`${side} scroll frame p95 per round`.padEnd(34)}${ms(pct(s.scrollP95, 50))}${ms(pct(s.scrollP95, 95))}`);
  }
  const u = stats(updateRatios);
  const sc = stats(scrollRatios);
  console.log(`ratio per update (subject/baseline)      ${span(u)}`);
  console.log(`ratio of scroll frame p95                 ${span(sc)}`);
  console.log(`dialog first paint, ${loads} loads (ms)   frame: min ${paintFrame.min.toFixed(0)} median ${paintFrame.median.toFixed(0)} max ${paintFrame.max.toFixed(0)};  with rows: min ${paintRows.min.toFixed(0)} median ${paintRows.median.toFixed(0)} max ${paintRows.max.toFixed(0)}`);
  const met = { update: u.median <= RATIO_GOAL, scroll: sc.median <= RATIO_GOAL, paint: paintFrame.median < PAINT_GOAL_MS };
  console.log(`goal: median ratio per update <= ${RATIO_GOAL}: ${u.median.toFixed(3)} -> ${verdict(met.update)}`);
  console.log(`goal: median ratio of scroll frame p95 <= ${RATIO_GOAL}: ${sc.median.toFixed(3)} -> ${verdict(met.scroll)}`);
  console.log(`goal: dialog first paint < ${PAINT_GOAL_MS} ms (median): ${paintFrame.median.toFixed(0)} ms -> ${verdict(met.paint)}`);
  return met.update && met.scroll && met.paint;
});
