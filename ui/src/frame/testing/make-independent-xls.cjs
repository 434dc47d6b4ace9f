// Made independent.xls, an .xls written by another program's writer, so the
// reader is checked against bytes our own test writer did not shape.
// It ran once, offline of the build:
//   npm pack xlsx@0.18.5 && tar xzf xlsx-0.18.5.tgz && node make-independent-xls.cjs ./package/xlsx.js
const XLSX = require(require('path').resolve(process.argv[2]));
const wb = XLSX.utils.book_new();
const rows = [
  ['No', '관제점', '종류', '주소'],
  [1, '공조기 AHU-1 급기온도', 'AI', 40001],
  [2, 'AHU-1 운전', 'DO', 1],
  [3.25, 'x'.repeat(200), true, 0.1],
];
XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet(rows), 'IO 일람');
XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet([['a', 1], [null, 2]]), 'Second');
require('fs').writeFileSync(require('path').join(__dirname, 'independent.xls'), XLSX.write(wb, { type: 'buffer', bookType: 'biff8' }));
