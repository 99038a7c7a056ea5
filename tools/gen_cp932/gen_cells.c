/*
 * gen_cells: writes src/convert/cp932_pair_table.h, what the character
 * row shows on a UTF-8 terminal for each pair of code page 932.
 *
 * It reads the pairs that "gen_cp932.exe decode" lists (one line
 * "LLTT UUUU" per pair that MultiByteToWideChar decodes) and asks the C
 * library's wcwidth, in the C.UTF-8 locale, how many terminal cells each
 * unit takes: ambiguous-width characters such as Greek letters, box
 * drawing and the circled numbers count one cell there, as on the usual
 * terminals. The answers are committed, so that the tool shows the same
 * row whatever C library it runs on.
 *
 * It refuses to write anything, and exits with 1, when the locale is not
 * UTF-8, when a line does not parse, or when one of a few well-known units
 * does not come out as expected.
 *
 * Usage: gen_cells < pairs.txt > cp932_pair_table.h
 */
#define _XOPEN_SOURCE 700
#include <gnu/libc-version.h>
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define LEAD_ROWS 60
#define TRAILS 189 /* 0x40..0xFC, 0x7F among them */

static unsigned units[LEAD_ROWS][TRAILS];
static int cells_of_unit[65536]; /* -2: not in the repertoire */

/* 0..59 for the leads 81..9F and E0..FC, -1 for any other byte. */
static int lead_row(unsigned lead)
{
    if (lead >= 0x81 && lead <= 0x9F) return (int)(lead - 0x81);
    if (lead >= 0xE0 && lead <= 0xFC) return (int)(lead - 0xE0 + 31);
    return -1;
}

static int read_pairs(void)
{
    unsigned pair, unit, count = 0;
    int got;
    while ((got = scanf("%4x %4x", &pair, &unit)) == 2) {
        const int row = lead_row(pair >> 8);
        const unsigned trail = pair & 0xFF;
        if (row < 0 || trail < 0x40 || trail > 0xFC || trail == 0x7F || unit == 0 ||
            unit > 0xFFFF) {
            fprintf(stderr, "not a pair of the code page: %04X %04X\n", pair, unit);
            return 1;
        }
        units[row][trail - 0x40] = unit;
        ++count;
    }
    if (got != EOF || count == 0) {
        fprintf(stderr, "the list of pairs does not parse after %u lines\n", count);
        return 1;
    }
    return 0;
}

/* wcwidth's answer as cells: 1 or 2, or 0 for a unit that takes none or
 * is not printable (the row shows marks for it). */
static int cells(unsigned unit)
{
    const int width = wcwidth((wchar_t)unit);
    return width == 1 || width == 2 ? width : 0;
}

struct Expected {
    unsigned unit;
    int cells;
};

/* Wide kana and full-width forms, and ambiguous-width symbols. */
static const struct Expected expected[] = {
    {0x3042, 2}, {0x4E00, 2}, {0xFF3C, 2}, {0xFF5E, 2}, {0x03B1, 1},
    {0x00D7, 1}, {0x25CB, 1}, {0x203B, 1}, {0x2500, 1}, {0x2192, 1},
};

static int check_expected(void)
{
    size_t i;
    int faults = 0;
    for (i = 0; i < sizeof expected / sizeof expected[0]; ++i) {
        if (cells(expected[i].unit) != expected[i].cells) {
            fprintf(stderr, "U+%04X: expected %d cells, wcwidth gives %d\n", expected[i].unit,
                    expected[i].cells, wcwidth((wchar_t)expected[i].unit));
            ++faults;
        }
    }
    return faults != 0;
}

static void print_units(void)
{
    int row, i;
    printf("// The unit of every pair, [lead row][trail - 0x40]: the rows are the\n"
           "// leads 81..9F, then E0..FC; 0 where the pair does not decode.\n"
           "inline constexpr uint16_t kUnits[%d][%d] = {\n",
           LEAD_ROWS, TRAILS);
    for (row = 0; row < LEAD_ROWS; ++row) {
        const unsigned lead = row < 31 ? 0x81 + (unsigned)row : 0xE0 + (unsigned)row - 31;
        printf("    // lead %02X\n    {\n", lead);
        for (i = 0; i < TRAILS; ++i) {
            printf("%s", i % 16 == 0 ? "        " : " ");
            /* A bare 0 keeps the undefined pairs short. */
            if (units[row][i] == 0) printf("0,");
            else printf("0x%04X,", units[row][i]);
            if (i % 16 == 15 || i == TRAILS - 1) printf("\n");
        }
        printf("    },\n");
    }
    printf("};\n\n");
}

/* Runs of the repertoire in unit order with the same cells, for the runs
 * that do not take 2. */
static void print_cell_runs(void)
{
    unsigned unit = 0, runs = 0;
    printf("// The cells of the units above where they are not 2, as runs over the\n"
           "// repertoire in unit order: every unit of the table from first to last\n"
           "// takes that many cells (0: none, shown as marks). Units that no pair\n"
           "// decodes to may fall inside a run.\n"
           "struct CellRun {\n"
           "  uint16_t first;\n"
           "  uint16_t last;\n"
           "  uint8_t cells;\n"
           "};\n\n"
           "inline constexpr CellRun kCellRuns[] = {\n");
    while (unit < 65536) {
        unsigned last, next;
        const int c = cells_of_unit[unit];
        if (c == -2 || c == 2) {
            ++unit;
            continue;
        }
        /* Extend the run over units that no pair decodes to. */
        last = unit;
        for (next = unit + 1; next < 65536; ++next) {
            if (cells_of_unit[next] == -2) continue;
            if (cells_of_unit[next] != c) break;
            last = next;
        }
        printf("    {0x%04X, 0x%04X, %d},\n", unit, last, c);
        ++runs;
        unit = next;
    }
    printf("};\n\n");
    fprintf(stderr, "%u runs of units that do not take two cells\n", runs);
}

int main(void)
{
    int row, i;
    if (!setlocale(LC_CTYPE, "C.UTF-8") || strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
        fprintf(stderr, "the C.UTF-8 locale is missing\n");
        return 1;
    }
    if (read_pairs() != 0 || check_expected() != 0) return 1;
    for (i = 0; i < 65536; ++i) cells_of_unit[i] = -2;
    for (row = 0; row < LEAD_ROWS; ++row)
        for (i = 0; i < TRAILS; ++i)
            if (units[row][i]) cells_of_unit[units[row][i]] = cells(units[row][i]);

    printf("// Generated by tools/gen_cp932/gen_cells.c from the pairs that\n"
           "// tools/gen_cp932/gen_cp932.c lists (MultiByteToWideChar of code page 932,\n"
           "// run under Wine) and the cells that wcwidth gives each unit in the\n"
           "// C.UTF-8 locale of the GNU C library %s.\n"
           "// Do not edit; regenerate with tools/gen_cp932/generate.sh.\n"
           "#ifndef MBPEEK_CONVERT_CP932_PAIR_TABLE_H\n"
           "#define MBPEEK_CONVERT_CP932_PAIR_TABLE_H\n"
           "\n"
           "#include <cstdint>\n"
           "\n"
           "namespace cp932_pairs {\n"
           "\n",
           gnu_get_libc_version());
    print_units();
    print_cell_runs();
    printf("}  // namespace cp932_pairs\n"
           "\n"
           "#endif\n");
    return fflush(stdout) != 0;
}
