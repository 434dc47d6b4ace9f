// The workbook library, fetched only when a workbook is read or written: it
// is large and must stay out of the first screen's code. A failed fetch is
// tried again on the next use.
type ExcelJs = typeof import('exceljs');

let lib: Promise<ExcelJs> | null = null;

export function excel(): Promise<ExcelJs> {
  return (lib ??= import('exceljs')
    .then((m) => ((m as unknown as { default?: ExcelJs }).default ?? m) as ExcelJs)
    .catch((e: unknown) => {
      lib = null;
      throw e;
    }));
}

/** A cell value as the workbook library gives it; old binary workbooks are read into the same shapes. */
export type WorkbookValue = import('exceljs').CellValue | import('./xls').XlsValue;

export interface WorkbookSheet {
  name: string;
  /** Rows that hold a value, by their 1-based number; `values` by 0-based column, holes undefined. */
  rows: { number: number; values: (WorkbookValue | undefined)[] }[];
}

/** The sheets of a workbook, .xlsx or the old binary .xls (told apart by content, not by name). */
export async function readWorkbook(bytes: ArrayBuffer | Uint8Array): Promise<WorkbookSheet[]> {
  const u8 = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  if (u8[0] === 0xd0 && u8[1] === 0xcf) {
    const xls = await import('./xls');
    try {
      return xls.readXls(u8);
    } catch (e) {
      if (e instanceof xls.XlsError) throw new Error(`옛 엑셀 형식(.xls) 파일을 읽지 못했습니다: ${e.message}`);
      throw e;
    }
  }
  const wb = new (await excel()).Workbook();
  await wb.xlsx.load(u8 as unknown as ArrayBuffer);
  return wb.worksheets.map((ws) => {
    const rows: WorkbookSheet['rows'] = [];
    ws.eachRow({ includeEmpty: false }, (row, number) => {
      const values: (WorkbookValue | undefined)[] = [];
      row.eachCell({ includeEmpty: false }, (cell, col) => {
        values[col - 1] = cell.value;
      });
      rows.push({ number, values });
    });
    return { name: ws.name, rows };
  });
}
