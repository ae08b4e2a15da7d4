/* The reference of the xlsxforge benchmark: writes the values listed by gen_markup.py into a
 * workbook with libxlsxwriter, one sheet "Page N" per table, with the same number format codes,
 * two-column merges, one-line row heights and column widths, so that the two programs do the
 * same work apart from reading markup and typing cells.
 *
 *   reference_xlsxwriter VALUES_FILE OUT.xlsx
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <xlsxwriter.h>

#define MAX_FORMATS 64

static lxw_format* format_for(lxw_workbook* wb, const char* code) {
  static char* codes[MAX_FORMATS];
  static lxw_format* formats[MAX_FORMATS];
  static int n = 0;
  for (int i = 0; i < n; ++i) {
    if (strcmp(codes[i], code) == 0) return formats[i];
  }
  if (n == MAX_FORMATS) return NULL;
  codes[n] = strdup(code);
  formats[n] = workbook_add_format(wb);
  format_set_num_format(formats[n], code);
  return formats[n++];
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: reference_xlsxwriter VALUES_FILE OUT.xlsx\n");
    return 1;
  }
  FILE* in = fopen(argv[1], "r");
  if (in == NULL) {
    perror(argv[1]);
    return 1;
  }
  lxw_workbook* wb = workbook_new(argv[2]);
  lxw_worksheet* ws = NULL;
  char line[4096];
  char name[32];
  int tables = 0;
  lxw_row_t row = 0;
  lxw_col_t col = 0;
  while (fgets(line, sizeof line, in) != NULL) {
    line[strcspn(line, "\n")] = '\0';
    if (line[0] == 'T') {
      snprintf(name, sizeof name, "Page %d", ++tables);
      ws = workbook_add_worksheet(wb, name);
      worksheet_set_column(ws, 0, 9, 8.7, NULL);
      row = 0;
      col = 0;
      continue;
    }
    if (ws == NULL) continue;
    if (line[0] == 'R') {
      worksheet_set_row(ws, row, 14.214749999999999, NULL);
      ++row;
      col = 0;
      continue;
    }
    char* fields[4] = {0};
    int nf = 0;
    for (char* p = line; nf < 4; ++nf) {
      fields[nf] = p;
      char* tab = strchr(p, '\t');
      if (tab == NULL) {
        ++nf;
        break;
      }
      *tab = '\0';
      p = tab + 1;
    }
    int span;
    if (line[0] == 'n' && nf == 4) {
      worksheet_write_number(ws, row, col, strtod(fields[1], NULL), format_for(wb, fields[2]));
      span = atoi(fields[3]);
    } else if (line[0] == 's' && nf == 3) {
      worksheet_write_string(ws, row, col, fields[1], NULL);
      span = atoi(fields[2]);
    } else {
      continue;
    }
    if (span > 1) {
      worksheet_merge_range(ws, row, col, row, col + span - 1, NULL, NULL);
      /* merge_range writes the range's first cell as a blank; write the value again */
      if (line[0] == 'n') {
        worksheet_write_number(ws, row, col, strtod(fields[1], NULL), format_for(wb, fields[2]));
      } else {
        worksheet_write_string(ws, row, col, fields[1], NULL);
      }
    }
    col += span;
  }
  fclose(in);
  lxw_error err = workbook_close(wb);
  if (err != LXW_NO_ERROR) {
    fprintf(stderr, "workbook_close: %s\n", lxw_strerror(err));
    return 1;
  }
  return 0;
}
