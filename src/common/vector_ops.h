// Every operation of the line-at-a-time code that comes in versions for the
// vector levels (common/vector_level.h), listed once: the operations as one
// table of functions, one table for each level (common/vector_ops.cc) that
// names the version serving it, and the table of the level in force, which
// the callers go through. A level without a version of its own takes the
// one of the level below, as its table shows.
//
// Each operation's plain version, the first of its versions below, is the
// statement of what it does; every other version gives the same result.
// The tests run their examples and their properties at every level of the
// list (vector_levels), which is how each version is held to the plain one.
#ifndef MBPEEK_COMMON_VECTOR_OPS_H
#define MBPEEK_COMMON_VECTOR_OPS_H

#include <cstddef>
#include <cstdint>

#include "common/bits.h"
#include "common/char_position.h"
#include "common/vector_level.h"

// The table and the declarations below only pass these three by reference, so the bare names are
// enough and this header need not include the conversion and dump headers. A file that builds one
// or reads its fields must include the header that defines it.
struct PairRule;  // convert/kanji.h
struct LineView;  // dump/render.h
struct OwnRow;    // convert/utf8_row.h

// The tables in common/vector_ops.cc fill these fields by name, and C++ requires the names there
// to follow the order of declaration here, so moving a field means moving it in each table too. A
// new field must be given a version in every table: one left out is a null pointer, which fails
// only when a caller reaches it at that level.
struct VectorOps {
  // common/bits.cc: masks of the 64 bytes of a line, bit i for byte i,
  // and of count lines one after the other.
  uint64_t (*mask_in_range)(const unsigned char* line, unsigned char low, unsigned char high,
                            unsigned char flip);
  void (*mask_in_spans)(const unsigned char* line, const ByteRange* spans, int span_count,
                        uint64_t* masks);
  // With a single span, masks gets one mask a line: the search for kana prefixes in
  // convert/display.cc passes one span and then uses entry k for the line at 64 * k.
  void (*mask_lines_in_spans)(const unsigned char* lines, size_t count, const ByteRange* spans,
                              int span_count, uint64_t* masks);
  void (*mask_sjis)(const unsigned char* lines, size_t count, uint64_t* leads, uint64_t* trails);
  void (*mask_euc)(const unsigned char* lines, size_t count, uint64_t* masks);
  void (*mask_jis)(const unsigned char* lines, size_t count, uint64_t* masks);
  void (*utf8_seconds_fit)(const unsigned char* lines, size_t count, uint64_t* fits);

  // dump/dump_stream.cc: repeated lines.
  bool (*lines_equal)(const unsigned char* a, const unsigned char* b);
  size_t (*count_copies)(const unsigned char* bytes, size_t lines, const unsigned char* line);
  size_t (*count_new_lines)(const unsigned char* lines, size_t count,
                            const unsigned char* previous);

  // convert/display.cc: the display bytes of a line (of count lines, one
  // after the other, for the pairs and for UTF-8).
  void (*convert_pairs)(const PairRule& rule, const unsigned char* lines, const uint64_t* firsts,
                        size_t count, unsigned char* shown);
  // A lead must not stand in column 63, since the two columns of its unit are stored as one
  // two-byte write from the lead on. The frames made from whole characters keep to this, as each
  // lead there needs a later byte in the same line. A unit without a form leaves 0 in shown, not
  // the mark, which is why no mark is passed.
  void (*put_utf8_framed)(const unsigned char* lines, const Utf8Frame* frames, size_t count,
                          unsigned char* shown);
  // count is in units, so 2 * count bytes are read from pairs and as many written to out; a count
  // of 0 writes nothing. Unlike the UTF-8 operation, this one puts the mark in itself. With the
  // low byte first, 41 00 is the unit 0041, whose code 0141 shows as 41 20, while 0A 00 has the
  // code 010A, a byte below 0x20, and shows as the mark and a blank.
  void (*put_ucs2_units)(const unsigned char* pairs, int count, bool high_first,
                         unsigned char mark, unsigned char* out);

  // dump/render.cc: the rows of a line, and full lines at fixed places.
  void (*make_rows)(const LineView& line, unsigned char* chars, unsigned char* high,
                    unsigned char* low, int step);
  void (*put_offset)(char* p, uint32_t offset);
  void (*put_full_line)(const LineView& line, uint32_t offset);
  void (*put_full_line_shown)(const LineView& line, uint32_t offset);
  void (*put_full_lines)(const unsigned char* bytes, const unsigned char* shown,
                         const uint64_t* masked, size_t count, uint32_t offset, unsigned char mark);
  void (*put_full_lines_shown)(const unsigned char* bytes, const unsigned char* shown,
                               const uint64_t* masked, const PositionMasks* own, size_t count,
                               uint32_t offset, unsigned char mark);
  void (*put_ascii_lines)(const unsigned char* bytes, size_t count, uint32_t offset,
                          unsigned char mark);

  // convert/utf8_row.cc: the character row on a UTF-8 terminal.
  unsigned char* (*row_to_utf8)(unsigned char* out, const unsigned char* row, size_t size,
                                unsigned char mark);
  unsigned char* (*groups_of_16_to_utf8)(unsigned char* out, const unsigned char* columns,
                                         unsigned char mark);

  // convert/own_row.cc: the row in the data's own characters.
  unsigned char* (*put_own_row)(unsigned char* out, const OwnRow& row);
};

// The operations of the level in force.
extern const VectorOps* vector_ops_in_force;
// The pointer is read at each call, so a reference kept across force_vector_level still names the
// table of the earlier level. The pointer is set during the dynamic initialization of
// common/vector_ops.cc; an initializer of a global in another source file may run before that and
// find it null.
inline const VectorOps& vector_ops() { return *vector_ops_in_force; }

// The levels that this build has, lowest first, each with its name and its
// table; those up to best_vector_level() run on this processor.
struct VectorLevelEntry {
  // Must equal the entry's place in vector_levels, because the level in force is used directly as
  // the index of its table: VECTOR_AVX2 is 2 and stands third. A new level in the middle of the
  // list would need the enum's values moved along with it.
  VectorLevel level;
  // What vector_level_name answers for this level. A level that the build lacks gets the name of
  // the first entry, so a build without the x86 versions answers "Portable" for VECTOR_AVX2.
  const char* name;
  // Points to a constant table that lives as long as the program; nobody releases it.
  const VectorOps* ops;
};
// The size is not known outside common/vector_ops.cc, so sizeof and a range-based for do not work
// on it elsewhere; loops go by vector_level_count.
extern const VectorLevelEntry vector_levels[];
// 3 where the x86 versions are built, otherwise 1. It counts what was built, not what this
// processor can run: a loop that calls through each table must stop at best_vector_level(), or it
// may meet an instruction the processor does not have.
extern const int vector_level_count;

// --- The versions ------------------------------------------------------

uint64_t mask_in_range_portable(const unsigned char* line, unsigned char low, unsigned char high,
                                unsigned char flip);
void mask_in_spans_portable(const unsigned char* line, const ByteRange* spans, int span_count,
                            uint64_t* masks);
void mask_lines_in_spans_portable(const unsigned char* lines, size_t count, const ByteRange* spans,
                                  int span_count, uint64_t* masks);
void mask_sjis_portable(const unsigned char* lines, size_t count, uint64_t* leads,
                        uint64_t* trails);
void mask_euc_portable(const unsigned char* lines, size_t count, uint64_t* masks);
void mask_jis_portable(const unsigned char* lines, size_t count, uint64_t* masks);
void utf8_seconds_fit_portable(const unsigned char* lines, size_t count, uint64_t* fits);
bool lines_equal_portable(const unsigned char* a, const unsigned char* b);
size_t count_copies_portable(const unsigned char* bytes, size_t lines, const unsigned char* line);
size_t count_new_lines_portable(const unsigned char* lines, size_t count,
                                const unsigned char* previous);
// No two neighbouring bits of a line's firsts may be set: a byte marked both as a first and as a
// second gets its two forms ORed together here, while the AVX2 version picks the second's. A first
// in column 63 converts alone, its second's bit being shifted out, and column 0 is never a second,
// so no pair is joined across lines. shown must not overlap lines, as each byte is still read
// after its place in shown was written.
void convert_pairs_portable(const PairRule& rule, const unsigned char* lines,
                            const uint64_t* firsts, size_t count, unsigned char* shown);
// Copies the line, then stores each unit's columns at its lead, then 0 at the leads of four bytes,
// and the blanks last. For E3 81 82 at column 0, the bits leads 0 and three 0 give 82 A0 in
// columns 0 and 1 and a blank at 0 + 2. Looking up a unit not asked yet enters it in the shared
// table of unit columns.
void put_utf8_framed_portable(const unsigned char* lines, const Utf8Frame* frames, size_t count,
                              unsigned char* shown);
void put_ucs2_units_portable(const unsigned char* pairs, int count, bool high_first,
                             unsigned char mark, unsigned char* out);
void make_rows_portable(const LineView& line, unsigned char* chars, unsigned char* high,
                        unsigned char* low, int step);
void put_offset_portable(char* p, uint32_t offset);
void put_full_line_portable(const LineView& line, uint32_t offset);
void put_full_line_shown_portable(const LineView& line, uint32_t offset);
void put_full_lines_portable(const unsigned char* bytes, const unsigned char* shown,
                             const uint64_t* masked, size_t count, uint32_t offset,
                             unsigned char mark);
void put_full_lines_shown_portable(const unsigned char* bytes, const unsigned char* shown,
                                   const uint64_t* masked, const PositionMasks* own, size_t count,
                                   uint32_t offset, unsigned char mark);
void put_ascii_lines_portable(const unsigned char* bytes, size_t count, uint32_t offset,
                              unsigned char mark);
unsigned char* row_to_utf8_portable(unsigned char* out, const unsigned char* row, size_t size,
                                    unsigned char mark);
unsigned char* groups_of_16_to_utf8_portable(unsigned char* out, const unsigned char* columns,
                                             unsigned char mark);
unsigned char* put_own_row_portable(unsigned char* out, const OwnRow& row);

#if MBPEEK_X86
// These exist only where MBPEEK_X86 is 1, so any direct use needs the same condition. The
// attribute lets the compiler use the instructions without checking for them, so a direct call is
// valid only when best_vector_level() is at least the version's level; calls through vector_ops()
// meet this by the choice of the table.
MBPEEK_SSE2 uint64_t mask_in_range_sse2(const unsigned char* line, unsigned char low,
                                        unsigned char high, unsigned char flip);
MBPEEK_SSE2 void mask_in_spans_sse2(const unsigned char* line, const ByteRange* spans,
                                    int span_count, uint64_t* masks);
MBPEEK_SSE2 void mask_lines_in_spans_sse2(const unsigned char* lines, size_t count,
                                          const ByteRange* spans, int span_count, uint64_t* masks);
MBPEEK_SSE2 void mask_sjis_sse2(const unsigned char* lines, size_t count, uint64_t* leads,
                                uint64_t* trails);
MBPEEK_SSE2 void mask_euc_sse2(const unsigned char* lines, size_t count, uint64_t* masks);
MBPEEK_SSE2 void mask_jis_sse2(const unsigned char* lines, size_t count, uint64_t* masks);
MBPEEK_SSE2 void utf8_seconds_fit_sse2(const unsigned char* lines, size_t count, uint64_t* fits);
// Goes in four steps of 16 bytes. A trail byte depends on the byte before it, so the later steps
// load again from one byte back, which carries a pair over a step's edge; the first step shifts a
// 0 in instead, because the byte before the line may not be there to read.
MBPEEK_SSE2 void convert_pairs_sse2(const PairRule& rule, const unsigned char* lines,
                                    const uint64_t* firsts, size_t count, unsigned char* shown);
MBPEEK_SSE2 void make_rows_sse2(const LineView& line, unsigned char* chars, unsigned char* high,
                                unsigned char* low, int step);
// Also fills this place in the AVX2 table, so there is no AVX2 declaration below and a change here
// alters both levels.
MBPEEK_SSE2 void put_offset_sse2(char* p, uint32_t offset);
MBPEEK_SSE2 void put_full_line_sse2(const LineView& line, uint32_t offset);
MBPEEK_SSE2 void put_full_line_shown_sse2(const LineView& line, uint32_t offset);
MBPEEK_SSE2 void put_full_lines_sse2(const unsigned char* bytes, const unsigned char* shown,
                                     const uint64_t* masked, size_t count, uint32_t offset,
                                     unsigned char mark);
MBPEEK_SSE2 void put_full_lines_shown_sse2(const unsigned char* bytes, const unsigned char* shown,
                                           const uint64_t* masked, const PositionMasks* own,
                                           size_t count, uint32_t offset, unsigned char mark);
MBPEEK_SSE2 void put_ascii_lines_sse2(const unsigned char* bytes, size_t count, uint32_t offset,
                                      unsigned char mark);
// The AVX2 table uses this one too, whereas groups_of_16_to_utf8 has a version for each level.
MBPEEK_SSE2 unsigned char* row_to_utf8_sse2(unsigned char* out, const unsigned char* row,
                                            size_t size, unsigned char mark);
MBPEEK_SSE2 unsigned char* groups_of_16_to_utf8_sse2(unsigned char* out,
                                                     const unsigned char* columns,
                                                     unsigned char mark);
MBPEEK_SSE2 unsigned char* put_own_row_sse2(unsigned char* out, const OwnRow& row);

// The attribute here allows BMI1 as well as AVX2, so best_vector_level() must go on testing for
// both before it answers VECTOR_AVX2.
MBPEEK_AVX2 uint64_t mask_in_range_avx2(const unsigned char* line, unsigned char low,
                                        unsigned char high, unsigned char flip);
MBPEEK_AVX2 void mask_in_spans_avx2(const unsigned char* line, const ByteRange* spans,
                                    int span_count, uint64_t* masks);
MBPEEK_AVX2 void mask_lines_in_spans_avx2(const unsigned char* lines, size_t count,
                                          const ByteRange* spans, int span_count, uint64_t* masks);
MBPEEK_AVX2 void mask_sjis_avx2(const unsigned char* lines, size_t count, uint64_t* leads,
                                uint64_t* trails);
MBPEEK_AVX2 void mask_euc_avx2(const unsigned char* lines, size_t count, uint64_t* masks);
MBPEEK_AVX2 void mask_jis_avx2(const unsigned char* lines, size_t count, uint64_t* masks);
MBPEEK_AVX2 void utf8_seconds_fit_avx2(const unsigned char* lines, size_t count, uint64_t* fits);
// This and the two after it have no SSE2 counterpart; the SSE2 table names the plain versions for
// them.
MBPEEK_AVX2 bool lines_equal_avx2(const unsigned char* a, const unsigned char* b);
MBPEEK_AVX2 size_t count_copies_avx2(const unsigned char* bytes, size_t lines,
                                     const unsigned char* line);
MBPEEK_AVX2 size_t count_new_lines_avx2(const unsigned char* lines, size_t count,
                                        const unsigned char* previous);
// The byte shift of AVX2 works inside each 16-byte half, so the flags of the seconds are first
// lined up with the half before them. That is what lets a first in byte 15 or 31 mark its second
// in byte 16 or 32.
MBPEEK_AVX2 void convert_pairs_avx2(const PairRule& rule, const unsigned char* lines,
                                    const uint64_t* firsts, size_t count, unsigned char* shown);
// A line with at most eight leads goes the plain way. In the others, 0 in the column after a lead
// can only mean a unit not asked yet, since a known one leaves a blank or a trail byte there; such
// a line is made again the plain way, which asks. The check needs the table to keep that rule.
MBPEEK_AVX2 void put_utf8_framed_avx2(const unsigned char* lines, const Utf8Frame* frames,
                                      size_t count, unsigned char* shown);
// Takes 16 units a step, then 8 if that many remain, and leaves the rest to the plain version: 27
// units go as 16, 8 and 3. The gather reads four bytes at each unit's two-byte code, so for the
// unit FFFF it relies on the spare entry at the end of the table.
MBPEEK_AVX2 void put_ucs2_units_avx2(const unsigned char* pairs, int count, bool high_first,
                                     unsigned char mark, unsigned char* out);
MBPEEK_AVX2 void make_rows_avx2(const LineView& line, unsigned char* chars, unsigned char* high,
                                unsigned char* low, int step);
MBPEEK_AVX2 void put_full_line_avx2(const LineView& line, uint32_t offset);
MBPEEK_AVX2 void put_full_line_shown_avx2(const LineView& line, uint32_t offset);
MBPEEK_AVX2 void put_full_lines_avx2(const unsigned char* bytes, const unsigned char* shown,
                                     const uint64_t* masked, size_t count, uint32_t offset,
                                     unsigned char mark);
MBPEEK_AVX2 void put_full_lines_shown_avx2(const unsigned char* bytes, const unsigned char* shown,
                                           const uint64_t* masked, const PositionMasks* own,
                                           size_t count, uint32_t offset, unsigned char mark);
MBPEEK_AVX2 void put_ascii_lines_avx2(const unsigned char* bytes, size_t count, uint32_t offset,
                                      unsigned char mark);
MBPEEK_AVX2 unsigned char* groups_of_16_to_utf8_avx2(unsigned char* out,
                                                     const unsigned char* columns,
                                                     unsigned char mark);
MBPEEK_AVX2 unsigned char* put_own_row_avx2(unsigned char* out, const OwnRow& row);
#endif

#endif
