// Workbook::Write: the SpreadsheetML parts of a workbook, streamed into a ZIP archive.
#include <string>

#include "pkg/format/xlsx/theme.h"
#include "pkg/format/xlsx/workbook.h"
#include "pkg/format/xlsx/xml_buffer.h"
#include "pkg/format/xlsx/zip.h"

namespace korvane::format::xlsx {
namespace {

constexpr std::string_view kAppName = "xlsxforge";
constexpr std::string_view kMainNS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelNS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kPkgRelNS = "http://schemas.openxmlformats.org/package/2006/relationships";

// Built-in number formats that keep their own identifiers.
struct BuiltinFormat {
  int id;
  std::string_view code;
};
constexpr BuiltinFormat kBuiltinFormats[] = {
    {0, "General"},     {1, "0"},          {2, "0.00"},        {3, "#,##0"},       {4, "#,##0.00"},
    {9, "0%"},          {10, "0.00%"},     {11, "0.00E+00"},   {12, "# ?/?"},      {13, "# ?\?/?\?"},
    {14, "mm-dd-yy"},   {15, "d-mmm-yy"},  {16, "d-mmm"},      {17, "mmm-yy"},     {18, "h:mm AM/PM"},
    {19, "h:mm:ss AM/PM"}, {20, "h:mm"},   {21, "h:mm:ss"},    {22, "m/d/yy h:mm"}, {37, "#,##0 ;(#,##0)"},
    {38, "#,##0 ;[Red](#,##0)"}, {39, "#,##0.00;(#,##0.00)"}, {40, "#,##0.00;[Red](#,##0.00)"},
    {45, "mm:ss"},      {46, "[h]:mm:ss"}, {47, "mmss.0"},     {48, "##0.0E+0"},   {49, "@"},
};

// Compares the whole code exactly, so 0.00 finds 2 while 0.000 gives -1 and becomes a custom
// format in styles().
int builtinId(std::string_view code) {
  for (const auto& f : kBuiltinFormats) {
    if (f.code == code) return f.id;
  }
  return -1;
}

// Names the content type of the parts. The two defaults go by extension; an override takes
// precedence for one part and names it with a leading slash, which the BeginPart names do not
// have. A part added to Write needs an entry here, or readers see it as plain XML.
void contentTypes(XmlBuffer& x, size_t sheets) {
  x.BeginPart("[Content_Types].xml");
  x.raw("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
        "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
        "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
        "<Override PartName=\"/xl/theme/theme1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>");
  for (size_t i = 1; i <= sheets; ++i) {
    // These names must match the ones that worksheet() builds from its position, 1 for the first
    // sheet.
    x.raw("<Override PartName=\"/xl/worksheets/sheet").uint(i).raw(
        ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>");
  }
  x.raw("</Types>");
}

// Readers start here: rId1 leads to the workbook part, whose own relationships lead on to the
// sheets. Identifiers count within one relationships part, so these do not clash with the rId1 of
// workbook.xml.rels.
void packageRels(XmlBuffer& x) {
  x.BeginPart("_rels/.rels");
  x.raw("<Relationships xmlns=\"").raw(kPkgRelNS).raw("\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" Target=\"docProps/app.xml\"/>"
        "</Relationships>");
}

// The second BeginPart switches to a new part, so what follows it belongs to core.xml. The core
// properties element has no children, so no author or time is recorded there.
void docProps(XmlBuffer& x) {
  x.BeginPart("docProps/app.xml");
  x.raw("<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
        "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
        "<TotalTime>0</TotalTime><Application>").raw(kAppName).raw("</Application></Properties>");
  x.BeginPart("docProps/core.xml");
  x.raw("<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
        "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
        "</cp:coreProperties>");
}

}  // namespace

// Writes the parts that depend on the sheets; a friend of Sheet and Workbook.
class SheetWriter {
 public:
  // Writes the sheet list and the relationships it refers to, together because their identifiers
  // must agree. Sheets take the first identifiers in workbook order and the shared parts follow:
  // with two sheets, the shared strings are rId3, the theme rId4 and the styles rId5.
  static void workbook(XmlBuffer& x, const Workbook& wb) {
    x.BeginPart("xl/workbook.xml");
    x.raw("<workbook xmlns=\"").raw(kMainNS).raw("\" xmlns:r=\"").raw(kRelNS).raw("\">");
    x.raw("<fileVersion appName=\"").raw(kAppName).raw("\"/>");
    x.raw("<workbookPr showObjects=\"all\" date1904=\"false\"/>"
          "<bookViews><workbookView showHorizontalScroll=\"true\" showVerticalScroll=\"true\" "
          "showSheetTabs=\"true\" xWindow=\"0\" yWindow=\"0\" windowWidth=\"16384\" windowHeight=\"8192\" "
          "tabRatio=\"204\"/></bookViews><sheets>");
    for (size_t i = 0; i < wb.sheets_.size(); ++i) {
      // The name goes through text(), not raw(), because ValidateSheetName lets characters such as
      // & and < pass.
      x.raw("<sheet name=\"").text(wb.sheets_[i]->name_).raw("\" sheetId=\"").uint(i + 1);
      x.raw("\" r:id=\"rId").uint(i + 1).raw("\" state=\"visible\"/>");
    }
    x.raw("</sheets><calcPr iterateCount=\"100\" refMode=\"A1\" iterateDelta=\"0.001\"/></workbook>");

    size_t n = wb.sheets_.size();
    x.BeginPart("xl/_rels/workbook.xml.rels");
    x.raw("<Relationships xmlns=\"").raw(kPkgRelNS).raw("\">");
    for (size_t i = 1; i <= n; ++i) {
      x.raw("<Relationship Id=\"rId").uint(i).raw("\" Type=\"").raw(kRelNS).raw("/worksheet\" Target=\"worksheets/sheet");
      x.uint(i).raw(".xml\"/>");
    }
    x.raw("<Relationship Id=\"rId").uint(n + 1).raw("\" Type=\"").raw(kRelNS).raw("/sharedStrings\" Target=\"sharedStrings.xml\"/>");
    x.raw("<Relationship Id=\"rId").uint(n + 2).raw("\" Type=\"").raw(kRelNS).raw("/theme\" Target=\"theme/theme1.xml\"/>");
    x.raw("<Relationship Id=\"rId").uint(n + 3).raw("\" Type=\"").raw(kRelNS).raw("/styles\" Target=\"styles.xml\"/>");
    x.raw("</Relationships>");
  }

  // Turns the format codes into cell formats. Code i becomes record i + 1 of cellXfs, the number
  // that formatIndex gave out, so the order must not change. The codes 0.00, 0.000 and 0% get the
  // ids 2, 164 and 9, and only 0.000 is declared under numFmts.
  static void styles(XmlBuffer& x, const Workbook& wb) {
    x.BeginPart("xl/styles.xml");
    x.raw("<styleSheet xmlns=\"").raw(kMainNS).raw("\">");
    size_t n = wb.formats_.size();
    std::vector<int> ids(n);
    size_t custom = 0;
    for (size_t i = 0; i < n; ++i) {
      ids[i] = builtinId(wb.formats_[i]);
      // Custom ids start at 164, well above the table's last id of 49, so the test against 164
      // below tells the two kinds apart.
      if (ids[i] < 0) ids[i] = static_cast<int>(164 + custom++);
    }
    // The count stands before the entries, which is why the ids are assigned in a pass of their
    // own. The element is left out when it would be empty.
    if (custom > 0) {
      x.raw("<numFmts count=\"").uint(custom).raw("\">");
      for (size_t i = 0; i < n; ++i) {
        if (ids[i] < 164) continue;
        x.raw("<numFmt numFmtId=\"").uint(ids[i]).raw("\" formatCode=\"").text(wb.formats_[i]).raw("\"/>");
      }
      x.raw("</numFmts>");
    }
    // Spreadsheet programs reserve the first two fills for none and gray125, so both are listed
    // although no cell format uses the second.
    x.raw("<fonts count=\"1\"><font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Arial\"/>"
          "<family val=\"2\"/><scheme val=\"minor\"/></font></fonts>"
          "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
          "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
          "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
          "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>");
    // Record 0 serves text cells and numbers without a format code, so the count is one more than
    // the number of codes.
    x.raw("<cellXfs count=\"").uint(n + 1).raw("\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>");
    for (size_t i = 0; i < n; ++i) {
      x.raw("<xf numFmtId=\"").uint(ids[i]).raw("\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>");
    }
    x.raw("</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
          "</styleSheet>");
  }

  // Cells refer to a text by its position in this list, so the entries must follow the index order
  // of strings_.
  static void sharedStrings(XmlBuffer& x, const Workbook& wb) {
    x.BeginPart("xl/sharedStrings.xml");
    size_t n = wb.strings_.size();
    x.raw("<sst xmlns=\"").raw(kMainNS).raw("\" count=\"").uint(n).raw("\" uniqueCount=\"").uint(n).raw("\">");
    for (size_t i = 0; i < n; ++i) {
      std::string_view s = wb.strings_[i];
      auto space = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
      // AddCell never interns an empty text, so front() and back() have a character to read.
      // Without the preserve mark a reader may drop white space at either end.
      if (space(s.front()) || space(s.back())) {
        x.raw("<si><t xml:space=\"preserve\">");
      } else {
        x.raw("<si><t>");
      }
      x.text(s).raw("</t></si>");
    }
    x.raw("</sst>");
  }

  // Streams one sheet in the element order that the schema fixes: dimension, columns, rows, then
  // merges. The model stores no column numbers, so they are recounted along each row from the
  // merge counts, and the rows are walked twice when there are merges, because these come after
  // the last row.
  static void worksheet(XmlBuffer& x, const Sheet& s, size_t position) {
    x.BeginPart("xl/worksheets/sheet" + std::to_string(position) + ".xml");
    x.raw("<worksheet xmlns=\"").raw(kMainNS).raw("\" xmlns:r=\"").raw(kRelNS).raw("\">");
    x.raw("<sheetPr filterMode=\"false\"><pageSetUpPr fitToPage=\"false\"/></sheetPr><dimension ref=\"A1");
    // ref() takes the column from 0 and the row from 1. A sheet of at most one row and one column
    // is given as A1 alone; 16384 columns and 3 rows give A1:XFD3.
    uint64_t lastCol = s.max_col_ > 0 ? s.max_col_ - 1 : 0;
    uint64_t lastRow = s.rows_.empty() ? 1 : s.rows_.size();
    if (lastCol > 0 || lastRow > 1) x.raw(':').ref(lastCol, lastRow);
    x.raw("\"/><sheetViews><sheetView showGridLines=\"true\" showRowColHeaders=\"true\" showZeros=\"true\" ");
    x.raw(s.Selected ? "tabSelected=\"true\" " : "tabSelected=\"false\" ");
    x.raw("showOutlineSymbols=\"true\" defaultGridColor=\"true\" view=\"normal\" topLeftCell=\"A1\" "
          "colorId=\"64\" zoomScale=\"100\" zoomScaleNormal=\"100\" zoomScalePageLayoutView=\"100\" "
          "workbookViewId=\"0\"><selection pane=\"topLeft\" activeCell=\"A1\" sqref=\"A1\"/></sheetView>"
          "</sheetViews><sheetFormatPr defaultRowHeight=\"12.85\"/>");
    // The schema wants at least one col inside cols, so the element is left out when there are no
    // definitions.
    if (!s.Cols.empty()) {
      x.raw("<cols>");
      uint64_t col = 1;
      std::string width;
      for (const ColumnWidths::Run& run : s.Cols.runs()) {
        width.clear();
        // The width text is made once per run, while `col` counts on across runs: 1.5 once, 2 four
        // times and 0.7 twice become columns 1 to 7.
        AppendFloat(width, run.width);
        for (size_t k = 0; k < run.count; ++k, ++col) {
          x.raw("<col min=\"").uint(col).raw("\" max=\"").uint(col).raw("\" width=\"").raw(width);
          x.raw("\" style=\"0\"/>");
        }
      }
      x.raw("</cols>");
    }
    x.raw("<sheetData>");
    // Counted along with the cells, because the count attribute has to be written before the first
    // merge.
    size_t merges = 0;
    for (size_t r = 0; r < s.rows_.size(); ++r) {
      const Sheet::Row& row = s.rows_[r];
      // A row ends where the next one starts, and the last row at the end of the cells.
      size_t end = r + 1 < s.rows_.size() ? s.rows_[r + 1].first : s.cells_.size();
      x.raw("<row r=\"").uint(r + 1);
      // The quote opened by r is still open here and is left open again after customHeight, so
      // that either row ending below can close it. A height of 0 counts as custom.
      if (row.height >= 0) x.raw("\" ht=\"").number(row.height).raw("\" customHeight=\"1");
      if (end == row.first) {
        x.raw("\"/>");
        continue;
      }
      x.raw("\">");
      uint64_t col = 0;
      for (size_t i = row.first; i < end; ++i) {
        const Sheet::Packed& c = s.cells_[i];
        merges += c.merge > 0;
        // After the increment `col` is the column where the covered cells start. For A2 with merge
        // 2 that is column 1: emptyTextCells writes B2 and C2, and the next cell lands on D2.
        x.raw("<c r=\"").ref(col++, r + 1).raw('"');
        // Format 0 is what a reader assumes when s is missing.
        if (c.xf != 0) x.raw(" s=\"").uint(c.xf).raw('"');
        if (c.numeric) {
          x.raw("><v>").number(c.number).raw("</v></c>");
        } else if (c.sst == Sheet::kNoString) {
          // An empty text keeps its cell but gets no v, as there is no shared string to point at.
          x.raw(" t=\"s\"/>");
        } else {
          x.raw(" t=\"s\"><v>").uint(c.sst).raw("</v></c>");
        }
        // The cells that it covers: empty text cells.
        x.emptyTextCells(col, c.merge, r + 1);
        col += c.merge;
      }
      x.raw("</row>");
    }
    x.raw("</sheetData>");
    if (merges > 0) {
      x.raw("<mergeCells count=\"").uint(merges).raw("\">");
      for (size_t r = 0; r < s.rows_.size(); ++r) {
        size_t end = r + 1 < s.rows_.size() ? s.rows_[r + 1].first : s.cells_.size();
        uint64_t col = 0;
        for (size_t i = s.rows_[r].first; i < end; ++i) {
          uint32_t m = s.cells_[i].merge;
          // The range runs from the cell to the last one it covers, within one row: column 0 with
          // m = 2 in the second row is A2:C2.
          if (m > 0) x.raw("<mergeCell ref=\"").ref(col, r + 1).raw(':').ref(col + m, r + 1).raw("\"/>");
          col += 1 + m;
        }
      }
      x.raw("</mergeCells>");
    }
    // The header and footer are escaped already. In them &C centres the text, &A stands for the
    // sheet name and &P for the page number.
    x.raw("<printOptions headings=\"false\" gridLines=\"false\" gridLinesSet=\"true\" "
          "horizontalCentered=\"false\" verticalCentered=\"false\"/>"
          "<pageMargins left=\"0.7875\" right=\"0.7875\" top=\"1.05277777777778\" bottom=\"1.05277777777778\" "
          "header=\"0.7875\" footer=\"0.7875\"/>"
          "<pageSetup paperSize=\"9\" scale=\"100\" firstPageNumber=\"1\" fitToWidth=\"1\" fitToHeight=\"1\" "
          "pageOrder=\"downThenOver\" orientation=\"portrait\" cellComments=\"none\" useFirstPageNumber=\"true\" "
          "horizontalDpi=\"300\" verticalDpi=\"300\" copies=\"1\"/>"
          "<headerFooter><oddHeader>&amp;C&amp;\"Times New Roman,Regular\"&amp;12&amp;A</oddHeader>"
          "<oddFooter>&amp;C&amp;\"Times New Roman,Regular\"&amp;12Page &amp;P</oddFooter></headerFooter>"
          "</worksheet>");
  }
};

// Writes the parts one after the other through one buffer, then closes the archive. Shared strings
// and styles can precede the sheets because building the model has already fixed their indices,
// and nothing here changes them. A workbook without sheets fails before the ZipWriter exists, so
// no byte is written.
platform::Error Workbook::Write(platform::Writer& w) const {
  if (sheets_.empty()) return platform::NewError("Workbook must contains atleast one worksheet");
  ZipWriter zip(w);
  XmlBuffer x(zip);
  contentTypes(x, sheets_.size());
  packageRels(x);
  docProps(x);
  SheetWriter::workbook(x, *this);
  SheetWriter::styles(x, *this);
  SheetWriter::sharedStrings(x, *this);
  x.BeginPart("xl/theme/theme1.xml");
  x.raw(kThemeXML);
  for (size_t i = 0; i < sheets_.size(); ++i) SheetWriter::worksheet(x, *sheets_[i], i + 1);
  // The buffer may still hold the end of the last sheet, which has to reach the archive before
  // Close completes it.
  x.Flush();
  // No call above has its outcome checked, so this result is the one place where a failed write
  // reaches the caller.
  return zip.Close();
}

}  // namespace korvane::format::xlsx
