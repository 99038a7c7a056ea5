// The version that serves each operation at each level, and the level in
// force, asked of the processor once as the program starts.
#include "common/vector_ops.h"

namespace {

constexpr VectorOps portable_ops = {
    .mask_in_range = mask_in_range_portable,
    .mask_in_spans = mask_in_spans_portable,
    .mask_lines_in_spans = mask_lines_in_spans_portable,
    .mask_sjis = mask_sjis_portable,
    .mask_euc = mask_euc_portable,
    .mask_jis = mask_jis_portable,
    .utf8_seconds_fit = utf8_seconds_fit_portable,
    .lines_equal = lines_equal_portable,
    .count_copies = count_copies_portable,
    .count_new_lines = count_new_lines_portable,
    .convert_pairs = convert_pairs_portable,
    .put_utf8_framed = put_utf8_framed_portable,
    .put_ucs2_units = put_ucs2_units_portable,
    .make_rows = make_rows_portable,
    .put_offset = put_offset_portable,
    .put_full_line = put_full_line_portable,
    .put_full_line_shown = put_full_line_shown_portable,
    .put_full_lines = put_full_lines_portable,
    .put_full_lines_shown = put_full_lines_shown_portable,
    .put_ascii_lines = put_ascii_lines_portable,
    .row_to_utf8 = row_to_utf8_portable,
    .groups_of_16_to_utf8 = groups_of_16_to_utf8_portable,
    .put_own_row = put_own_row_portable,
};

#if MBPEEK_X86
// SSE2 has no gather, and look-ups are most of the work of UTF-8 and UCS-2
// units, so those take the plain way; so do the repeats, which the plain
// way compares eight bytes at a time.
constexpr VectorOps sse2_ops = {
    .mask_in_range = mask_in_range_sse2,
    .mask_in_spans = mask_in_spans_sse2,
    .mask_lines_in_spans = mask_lines_in_spans_sse2,
    .mask_sjis = mask_sjis_sse2,
    .mask_euc = mask_euc_sse2,
    .mask_jis = mask_jis_sse2,
    .utf8_seconds_fit = utf8_seconds_fit_sse2,
    .lines_equal = lines_equal_portable,
    .count_copies = count_copies_portable,
    .count_new_lines = count_new_lines_portable,
    .convert_pairs = convert_pairs_sse2,
    .put_utf8_framed = put_utf8_framed_portable,
    .put_ucs2_units = put_ucs2_units_portable,
    .make_rows = make_rows_sse2,
    .put_offset = put_offset_sse2,
    .put_full_line = put_full_line_sse2,
    .put_full_line_shown = put_full_line_shown_sse2,
    .put_full_lines = put_full_lines_sse2,
    .put_full_lines_shown = put_full_lines_shown_sse2,
    .put_ascii_lines = put_ascii_lines_sse2,
    .row_to_utf8 = row_to_utf8_sse2,
    .groups_of_16_to_utf8 = groups_of_16_to_utf8_sse2,
    .put_own_row = put_own_row_sse2,
};

// The offset's eight digits and a row of up to 128 bytes for the terminal
// take SSE2's way: wider vectors do not pay there.
constexpr VectorOps avx2_ops = {
    .mask_in_range = mask_in_range_avx2,
    .mask_in_spans = mask_in_spans_avx2,
    .mask_lines_in_spans = mask_lines_in_spans_avx2,
    .mask_sjis = mask_sjis_avx2,
    .mask_euc = mask_euc_avx2,
    .mask_jis = mask_jis_avx2,
    .utf8_seconds_fit = utf8_seconds_fit_avx2,
    .lines_equal = lines_equal_avx2,
    .count_copies = count_copies_avx2,
    .count_new_lines = count_new_lines_avx2,
    .convert_pairs = convert_pairs_avx2,
    .put_utf8_framed = put_utf8_framed_avx2,
    .put_ucs2_units = put_ucs2_units_avx2,
    .make_rows = make_rows_avx2,
    .put_offset = put_offset_sse2,
    .put_full_line = put_full_line_avx2,
    .put_full_line_shown = put_full_line_shown_avx2,
    .put_full_lines = put_full_lines_avx2,
    .put_full_lines_shown = put_full_lines_shown_avx2,
    .put_ascii_lines = put_ascii_lines_avx2,
    .row_to_utf8 = row_to_utf8_sse2,
    .groups_of_16_to_utf8 = groups_of_16_to_utf8_avx2,
    .put_own_row = put_own_row_avx2,
};
#endif

}  // namespace

const VectorLevelEntry vector_levels[] = {
    {VECTOR_PORTABLE, "Portable", &portable_ops},
#if MBPEEK_X86
    {VECTOR_SSE2, "SSE2", &sse2_ops},
    {VECTOR_AVX2, "AVX2", &avx2_ops},
#endif
};
const int vector_level_count = sizeof vector_levels / sizeof vector_levels[0];

VectorLevel best_vector_level() {
#if MBPEEK_X86
  __builtin_cpu_init();
  // The test of AVX2 includes whether the system saves its registers.
  // Every processor with AVX2 has BMI1 too, which the AVX2 versions take
  // for their bit loops; a virtual machine may still hide it.
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi")) return VECTOR_AVX2;
  if (__builtin_cpu_supports("sse2")) return VECTOR_SSE2;
#endif
  return VECTOR_PORTABLE;
}

VectorLevel vector_level_in_force = best_vector_level();
const VectorOps* vector_ops_in_force = vector_levels[vector_level_in_force].ops;

VectorLevel force_vector_level(VectorLevel level) {
  const VectorLevel best = best_vector_level();
  vector_level_in_force = level < best ? level : best;
  vector_ops_in_force = vector_levels[vector_level_in_force].ops;
  return vector_level_in_force;
}

const char* vector_level_name(VectorLevel level) {
  for (const VectorLevelEntry& entry : vector_levels)
    if (entry.level == level) return entry.name;
  return vector_levels[0].name;
}
