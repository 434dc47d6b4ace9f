// The two files the studio saves: the draft-tag workbook and the review report.
import { excel } from '../../frame/workbookLib';
import { DRAFT_COLUMNS, type Analysis } from './analysis';
import { escapeHtml as e } from './sheetRules';

const WIDTHS = [22, 40, 8, 10, 10, 8, 8, 8, 8, 40, 40, 50];

export async function draftWorkbook(rows: Analysis['tags']): Promise<Uint8Array> {
  const wb = new (await excel()).Workbook();
  const ws = wb.addWorksheet('Tags');
  ws.columns = DRAFT_COLUMNS.map((header, i) => ({ header, key: header, width: WIDTHS[i] }));
  for (const r of rows) ws.addRow(r);
  return new Uint8Array(await wb.xlsx.writeBuffer());
}

const fileName = (p: string) => p.split(/[\\/]/).pop() ?? p;

export function reportHtml(a: Analysis): string {
  const tags = a.tags;
  const byType = new Map<string, number>();
  for (const t of tags) byType.set(t['태그 종류 (Type)'], (byType.get(t['태그 종류 (Type)']) ?? 0) + 1);
  const needCheck = tags.filter((t) => t['확인 필요']);
  const noAddress = tags.filter((t) => !t['하드웨어 주소 (Address)']).length;
  const dwgRead = a.drawings.filter((d) => 'tables' in d).length;
  const out: string[] = [];
  const title = `${a.site} · Ombrel AI Studio 검토 보고서`;
  out.push(
    '<!DOCTYPE html>',
    '<html lang="ko"><head><meta charset="utf-8">',
    `<title>${e(title)}</title>`,
    '<style>body{font-family:sans-serif;margin:24px;color:#222}table{border-collapse:collapse;margin:8px 0}td,th{border:1px solid #bbb;padding:3px 6px;font-size:13px;text-align:left}.cards{display:flex;gap:12px}.card{border:1px solid #ccc;border-radius:6px;padding:10px 14px}.warn{background:#fff4d6;border:1px solid #e0b84c;padding:10px;margin:12px 0}.bad{color:#b00}</style>',
    '</head><body>',
    `<h1>${e(`${a.site} — 태그 초안 검토 보고서`)}</h1>`,
    `<p>${e(new Date(a.at).toLocaleString('ko-KR'))} · Ombrel AI Studio 0.1 · 이 파일은 이 PC 안에서만 만들어졌습니다.</p>`,
    '<div class="cards">',
    `<div class="card"><b>태그 초안 ${tags.length}개</b><br>${e(a.primary.kind)} 기준</div>`,
    `<div class="card"><b>종류별</b><br>${[...byType].map(([k, n]) => `${e(k)} ${n}`).join(' · ')}</div>`,
    `<div class="card"><b>확인 필요 ${needCheck.length}개</b><br>주소 없음 ${noAddress}개</div>`,
    `<div class="card"><b>엑셀 ${a.excel.length} · 도면 ${dwgRead}</b><br>옛 판 ${a.files.dropped.length}개 제외</div>`,
    '</div>',
    '<div class="warn"><b>승인 전에 확인하세요.</b><ul><li>출력 태그(AO, BO)는 사람이 반드시 확인해야 합니다.</li><li>주소가 없는 태그는 가상 태그로 들어갑니다.</li><li>국번이 있는 태그의 주소는 "국번:주소" 형식으로 들어갑니다.</li></ul></div>',
    '<h2>엑셀 해석 결과</h2>',
  );
  for (const wb of a.excel) {
    out.push(`<h3>${e(wb.name)}</h3>`);
    if (wb.error) out.push(`<p class="bad">${e(wb.error)}</p>`);
    for (const s of wb.sheets) {
      if (!s.ok) {
        out.push(`<p>${e(s.name)}: 제외 — ${e(s.reason)}</p>`);
        continue;
      }
      out.push(
        `<p><b>${e(s.name)}</b>: ${s.format === 'list' ? '목록형' : '일람표형'}${s.mapping ? ` (신뢰도 ${s.mapping.confidence})` : ''}, 관제점 ${s.points.length}, 예비 ${s.spare}, 중복 ${s.duplicates}</p>`,
      );
      if (s.mapping && s.header) {
        const pairs = Object.entries(s.mapping.map).map(([f, c]) => `${e(f)} ← ${e(s.header![c as number] || `${(c as number) + 1}번째`)}`);
        out.push(`<p>${pairs.join(', ')}</p>`);
        if (s.mapping.notes.length) out.push(`<ul>${s.mapping.notes.map((n) => `<li>${e(n)}</li>`).join('')}</ul>`);
      }
    }
  }
  out.push('<h2>도면 해석 결과</h2>');
  for (const d of a.drawings) {
    out.push(`<h3>${e(fileName(d.file))}</h3>`);
    if ('error' in d) {
      out.push(`<p class="bad">${e(d.error)}</p>`);
      continue;
    }
    for (const t of d.tables) {
      if (!t.ok) {
        out.push(`<p>${e(t.title)}: ${e(t.reason)}</p>`);
        continue;
      }
      const per = Object.entries(t.byType).map(([k, n]) => `${e(k)} ${n}`).join(' · ');
      const totals = Object.entries(t.totals).map(([k, n]) => `${e(k)} ${n}`).join(' · ');
      out.push(`<p><b>${e(t.title)}</b>: ${per}${totals ? ` — 도면 합계 ${totals} / 읽은 관제점 ${t.points.length + t.spare}` : ''}</p>`);
    }
  }
  if (a.check) {
    out.push('<h2>엑셀 ↔ 도면 대조</h2>', `<p>비교 ${a.check.compared}, 일치 ${a.check.matched}</p>`);
    if (a.check.diffs.length) {
      out.push('<table><tr><th>장비</th><th>종류</th><th>엑셀</th><th>도면</th></tr>');
      for (const d of a.check.diffs.slice(0, 200)) out.push(`<tr><td>${e(d.equipment)}</td><td>${e(d.ioType)}</td><td>${d.excel}</td><td>${d.drawing}</td></tr>`);
      out.push('</table>');
    }
  }
  out.push('<h2>다른 IO 목록과 비교</h2>');
  for (const o of a.otherLists) {
    out.push(`<p><b>${e(fileName(o.file))}</b>: ${o.count}개, 같은 이름 ${o.same}, 여기에만 ${o.onlyHereCount}, 없는 것 ${o.missingThere}</p>`);
    if (o.onlyHere.length) out.push(`<ul>${o.onlyHere.map((n) => `<li>${e(n)}</li>`).join('')}</ul>`);
  }
  out.push(`<h2>확인이 필요한 태그 (${needCheck.length})</h2>`, '<table><tr><th>태그 ID</th><th>이름</th><th>종류</th><th>주소</th><th>확인 필요</th><th>근거</th></tr>');
  for (const t of needCheck.slice(0, 300)) {
    out.push(
      `<tr><td>${e(t['태그 ID (Key)'])}</td><td>${e(t['태그 이름 (Name)'])}</td><td>${e(t['태그 종류 (Type)'])}</td><td>${e(t['하드웨어 주소 (Address)'])}</td><td>${e(t['확인 필요'])}</td><td>${e(t['근거'])}</td></tr>`,
    );
  }
  out.push('</table>');
  if (needCheck.length > 300) out.push(`<p>나머지 ${needCheck.length - 300}개는 태그 초안 엑셀의 "확인 필요" 열을 보세요.</p>`);
  out.push('<h2>제외한 옛 판</h2><ul>');
  for (const d of a.files.dropped.slice(0, 100)) out.push(`<li>${e(fileName(d.path))} — ${e(d.reason)}</li>`);
  out.push('</ul></body></html>');
  return out.join('\n');
}
