// Writes the workbook fixtures of the serial-date tests with SheetJS (npm's
// `xlsx`), as BIFF8: a sheet "Dates" whose column "When" holds the days 1,
// 59, 60 and 61 under a date format, once in the 1900 date system
// (dates1900.xls) and once in the 1904 one (dates1904.xls).
//   (cd /tmp/xlsgen && npm install xlsx)
//   XLSX_MODULE=/tmp/xlsgen/node_modules/xlsx node make_dates.js tests/data/xls
// The expected dates are python3-xlrd's reading of the files
// (xldate_as_datetime).
const XLSX = require(process.env.XLSX_MODULE || 'xlsx');
const path = require('path');
const out = process.argv[2] || '.';

for (const date1904 of [false, true]) {
  const ws = {'!ref': 'A1:A5', A1: {t: 's', v: 'When'}};
  [1, 59, 60, 61].forEach((day, i) => {
    ws['A' + (i + 2)] = {t: 'n', v: day, z: 'yyyy-mm-dd'};
  });
  const wb = XLSX.utils.book_new();
  wb.Workbook = {WBProps: {date1904}};
  XLSX.utils.book_append_sheet(wb, ws, 'Dates');
  XLSX.writeFile(wb, path.join(out, date1904 ? 'dates1904.xls' : 'dates1900.xls'),
                 {bookType: 'biff8'});
}
