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
