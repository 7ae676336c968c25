// Writes the workbook fixture of the spreadsheet provider's names and
// column kinds with SheetJS (npm's `xlsx`), as BIFF8: sheets whose names
// hold a blank, a quote and a letter beyond ASCII, titles that are blank or
// repeat, a column of mixed kinds, blank cells, an error value, a blank
// last row and an empty sheet.
//   (cd /tmp/xlsgen && npm install xlsx)
//   XLSX_MODULE=/tmp/xlsgen/node_modules/xlsx node make_sheets.js tests/data/xls
// Expected values in tests/tables/qtblado_excel_test.cpp are python3-xlrd's
// reading of the file.
const XLSX = require(process.env.XLSX_MODULE || 'xlsx');
const path = require('path');
const out = process.argv[2] || '.';

const wb = XLSX.utils.book_new();
const add = (name, ws) => XLSX.utils.book_append_sheet(wb, ws, name);
add('My Sheet', XLSX.utils.aoa_to_sheet([['City', 'Pop'], ['Oslo', 709000], ['Bergen', 291000]]));
add("O'Brien", XLSX.utils.aoa_to_sheet([['Key'], ['k1']]));
add('Zoë', XLSX.utils.aoa_to_sheet([['Café', 'Smörgås'], ['crème', 1.5]]));
const mixed = XLSX.utils.aoa_to_sheet([
  ['Mixed', '', 'mixed', 'Gaps'],
  [1, 'a', true, 10],
  ['two', 'b', false, null],
  [3.25, 'c', true, 30],
]);
mixed['D4'] = {t: 'e', v: 0x2A};  // #N/A
mixed['!ref'] = 'A1:D5';          // a last row without cells
add('Mixed', mixed);
add('Empty', XLSX.utils.aoa_to_sheet([]));
XLSX.writeFile(wb, path.join(out, 'sheets.xls'), {bookType: 'biff8'});
