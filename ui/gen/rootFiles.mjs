// Makes the root files of the asset set: the application icon in its sizes
// (PNG, Windows ICO with six PNG images, Apple ICNS), the OEM icon, the
// stand-alone help page, the empty keep file and the installer's empty
// placeholders. The icon is drawn here, pixel by pixel, and encoded with a
// small PNG writer; everything is deterministic.
//   node gen/rootFiles.mjs <out folder>
import { deflateSync } from 'node:zlib';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'latin1');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}
/** An 8-bit RGBA PNG of `size` x `size` pixels from a pixel function giving [r, g, b, a] in 0-255. */
export function png(size, pixel) {
  const raw = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) {
    raw[y * (size * 4 + 1)] = 0;
    for (let x = 0; x < size; x++) raw.set(pixel(x, y), y * (size * 4 + 1) + 1 + x * 4);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

const clamp = (v) => Math.max(0, Math.min(1, v));
/** Coverage of the icon's shapes at a point in unit coordinates: a rounded tile, an umbrella canopy and a gauge needle. */
function shade(u, v, oem) {
  const r = 0.2;
  const dx = Math.max(Math.abs(u - 0.5) - (0.5 - r - 0.03), 0);
  const dy = Math.max(Math.abs(v - 0.5) - (0.5 - r - 0.03), 0);
  const tile = Math.hypot(dx, dy) <= r;
  if (!tile) return [0, 0, 0, 0];
  const top = oem ? [0.25, 0.3, 0.38] : [0.05, 0.55, 0.85];
  const bottom = oem ? [0.1, 0.12, 0.16] : [0.04, 0.2, 0.45];
  let c = top.map((t, i) => t + (bottom[i] - t) * v);
  // Canopy: upper half of a disc with scalloped lower edge.
  const cu = u - 0.5, cv = v - 0.5;
  const inCanopy = Math.hypot(cu, cv + 0.02) < 0.3 && cv < -0.02 + 0.035 * Math.abs(Math.sin(cu * 31.4));
  const inHandle = (Math.abs(cu) < 0.022 && cv > -0.1 && cv < 0.22) || (Math.hypot(cu - 0.06, cv - 0.22) < 0.082 && Math.hypot(cu - 0.06, cv - 0.22) > 0.04 && cv > 0.22);
  if (inCanopy || inHandle) c = [0.97, 0.98, 1];
  const lamp = Math.hypot(u - 0.76, v - 0.76) < 0.06;
  if (lamp) c = [0.13, 0.85, 0.45];
  return [...c, 1];
}
/** The icon at `size` pixels, four samples a pixel for smooth edges. */
export function icon(size, oem = false) {
  return png(size, (x, y) => {
    let acc = [0, 0, 0, 0];
    for (const [ox, oy] of [[0.25, 0.25], [0.75, 0.25], [0.25, 0.75], [0.75, 0.75]]) {
      const s = shade((x + ox) / size, (y + oy) / size, oem);
      acc = acc.map((a, i) => a + (i < 3 ? s[i] * s[3] : s[3]));
    }
    const a = acc[3] / 4;
    return a === 0 ? [0, 0, 0, 0] : [...acc.slice(0, 3).map((c) => Math.round(clamp(c / acc[3]) * 255)), Math.round(a * 255)];
  });
}

/** A Windows icon holding PNG images, in the order given. */
export function ico(images) {
  const head = Buffer.alloc(6 + images.length * 16);
  head.writeUInt16LE(0, 0);
  head.writeUInt16LE(1, 2);
  head.writeUInt16LE(images.length, 4);
  let offset = head.length;
  images.forEach(([size, data], i) => {
    const e = 6 + i * 16;
    head[e] = size >= 256 ? 0 : size;
    head[e + 1] = size >= 256 ? 0 : size;
    head.writeUInt16LE(1, e + 4);
    head.writeUInt16LE(32, e + 6);
    head.writeUInt32LE(data.length, e + 8);
    head.writeUInt32LE(offset, e + 12);
    offset += data.length;
  });
  return Buffer.concat([head, ...images.map(([, d]) => d)]);
}

/** An Apple icon container with PNG entries. */
export function icns(entries) {
  const parts = entries.map(([type, data]) => {
    const h = Buffer.alloc(8);
    h.write(type, 0, 'latin1');
    h.writeUInt32BE(data.length + 8, 4);
    return Buffer.concat([h, data]);
  });
  const h = Buffer.alloc(8);
  h.write('icns', 0, 'latin1');
  h.writeUInt32BE(8 + parts.reduce((n, p) => n + p.length, 0), 4);
  return Buffer.concat([h, ...parts]);
}

const MANUAL = `<!doctype html>
<html lang="ko">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>Ombrel 사용자 매뉴얼</title>
<style>
body { margin: 0; font-family: 'Noto Sans KR', sans-serif; background: #0f172a; color: #e2e8f0; line-height: 1.6; }
main { max-width: 860px; margin: 0 auto; padding: 32px 24px 48px; }
h1 { font-size: 26px; color: #38bdf8; margin: 0 0 24px; }
h2 { font-size: 19px; border-bottom: 1px solid #334155; padding-bottom: 6px; margin-top: 32px; }
table { border-collapse: collapse; width: 100%; }
th, td { border: 1px solid #334155; padding: 6px 10px; text-align: left; }
th { background: #1e293b; }
kbd { background: #1e293b; border: 1px solid #475569; border-radius: 3px; padding: 0 5px; font-size: 13px; }
.close { position: fixed; top: 16px; right: 16px; width: 40px; height: 40px; border-radius: 50%; border: 0; background: #334155; color: #f8fafc; font-size: 20px; cursor: pointer; }
.close:hover { background: #ef4444; }
</style>
</head>
<body>
<button class="close" type="button" title="닫기" onclick="window.close()">×</button>
<main>
<h1>Ombrel 사용자 매뉴얼</h1>
<h2>1. 인터페이스 개요</h2>
<p>화면 위쪽의 <strong>헤더</strong>에는 메뉴, 감시 모드와 편집 모드 전환, 현재 시각과 통신 상태가 있습니다.
왼쪽의 <strong>사이드 바</strong>에는 프로젝트의 페이지와 폴더가 있으며, 페이지를 누르면 그 화면으로 이동합니다.</p>
<table>
<tr><th>영역</th><th>설명</th></tr>
<tr><td>헤더</td><td>메뉴, 모드 전환, 알람 표시, 사용자 정보</td></tr>
<tr><td>사이드 바</td><td>페이지 목록, 폴더, 페이지 추가와 정렬</td></tr>
<tr><td>그래픽 화면</td><td>설비 그림과 태그 값, 조작 버튼</td></tr>
</table>
<h2>2. 마우스 및 키보드 조작</h2>
<p>그래픽 화면과 편집 모드에서 다음 조작을 사용할 수 있습니다.</p>
<table>
<tr><th>조작</th><th>동작</th></tr>
<tr><td>왼쪽 클릭</td><td>구성요소 선택, 감시 모드에서는 설비 제어</td></tr>
<tr><td>오른쪽 클릭</td><td>화면 이동 또는 상황에 맞는 메뉴 열기</td></tr>
<tr><td>마우스 휠</td><td>확대와 축소</td></tr>
<tr><td><kbd>Ctrl</kbd> + <kbd>C</kbd>, <kbd>Ctrl</kbd> + <kbd>V</kbd></td><td>복사와 붙여넣기 (마우스 위치에 붙여넣기)</td></tr>
<tr><td><kbd>Ctrl</kbd> + <kbd>Z</kbd></td><td>실행 취소</td></tr>
<tr><td><kbd>Delete</kbd> 또는 <kbd>Backspace</kbd></td><td>선택한 구성요소 삭제</td></tr>
</table>
<h2>3. 주요 기능</h2>
<ul>
<li><strong>팔레트</strong>: 편집 모드에서 설비, 배관, 램프, 버튼과 사용자 그래픽을 화면에 놓습니다. 항목을 누른 뒤 캔버스를 누르거나 끌어다 놓습니다.</li>
<li><strong>페이지 추가</strong>: 빈 페이지, 화면 스타일, 템플릿, 외부 웹 URL 플러그인 중에서 골라 페이지를 만듭니다.</li>
<li><strong>트렌드</strong>: 태그 값의 추이를 그래프로 보고, 기간을 골라 Excel 파일로 내보냅니다.</li>
<li><strong>알람</strong>: 경보가 발생하면 알림과 소리로 알리고, 이력에서 확인할 수 있습니다.</li>
</ul>
</main>
</body>
</html>
`;

/** Every root file: path under the asset root -> bytes. */
export function rootFiles() {
  const app = icon(512);
  return new Map([
    ['icon.png', app],
    ['favicon.png', app],
    ['icon_source.png', icon(582)],
    ['icon.ico', ico([32, 16, 24, 48, 64, 256].map((s) => [s, icon(s)]))],
    ['icon.icns', icns([['ic07', icon(128)], ['ic08', icon(256)], ['ic09', app]])],
    ['manual.html', Buffer.from(MANUAL, 'utf8')],
    ['.keep', Buffer.alloc(0)],
    ['oem/oem-icon.png', icon(512, true)],
    ['postgresql/bin/initdb.exe', Buffer.alloc(0)],
    ['postgresql/bin/pg_ctl.exe', Buffer.alloc(0)],
    ['postgresql/bin/psql.exe', Buffer.alloc(0)],
  ]);
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const { mkdirSync, writeFileSync } = await import('node:fs');
  const { dirname, join } = await import('node:path');
  const root = process.argv[2];
  for (const [path, bytes] of rootFiles()) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), bytes);
  }
}
