// The verdict on a file's character set from its first bytes: byte-order
// marks, then bytes that read as UTF-8, then one left-to-right scoring
// pass, then a fixed decision rule.
#include "detect/detect.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "common/byte_classes.h"

namespace {

// A rule that neither answers at once nor needs to: the pass goes on.
constexpr int kNoAnswer = 0;

// The working state of one call; nothing outlives it. The scores are kept
// wider than the counts they can reach in a 1024-byte read so that no
// length a caller passes can overflow them.
struct Scan {
  const unsigned char* bytes;
  int32_t length;
  int32_t position;
  int64_t sjis_score;
  int64_t euc_score;
  int64_t utf8_score;
  char tentative;  // 0 while no strong evidence was seen
  bool pair_open;
  int32_t kana_run;
  int32_t skip_count;
};

bool in_range(unsigned char value, unsigned char low, unsigned char high) {
  return value >= low && value <= high;
}

// 0xFD-0xFE: bytes of EUC pairs that are neither Shift_JIS lead bytes nor
// half-width katakana, so that they can only be EUC.
bool is_euc_only_lead(unsigned char b) {
  return is_euc_pair_byte(b) && !is_sjis_lead_byte(b) && !is_halfwidth_kana(b);
}

// Bytes from the position to the end, the current one included.
int32_t bytes_left(const Scan& scan) { return scan.length - scan.position; }

// The byte k places ahead, or behind for a negative k. Only called once the
// caller has checked that the byte exists.
unsigned char byte_at(const Scan& scan, int32_t k) { return scan.bytes[scan.position + k]; }

bool has_ahead(const Scan& scan, int32_t k) { return bytes_left(scan) > k; }

void advance(Scan& scan, int32_t count) { scan.position += count; }

// Escapes, control bytes and the end of a pair all break whatever sequence
// the bytes before them were building.
void break_sequence(Scan& scan) {
  scan.pair_open = false;
  scan.kana_run = 0;
}

// --- Byte-order marks ----------------------------------------------------

int check_byte_order_mark(const unsigned char* bytes, int32_t length) {
  if (length >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
    return 'U';
  if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return 'T';
  return kNoAnswer;
}

// --- UTF-8 ------------------------------------------------------------------

// What a UTF-8 decoder that never loses the frame makes of the bytes: a
// byte that does not continue the open sequence ends it, and is read
// afresh.
struct Utf8Framing {
  int32_t sequences;  // complete sequences of two or more bytes
  int32_t malformed;  // bytes that belong to no well-formed sequence
};

// Shift_JIS and EUC text stays well-formed UTF-8 for a character or two
// at most (any kana, any Shift_JIS lead byte from 0x81 to 0x9F breaks it),
// while the scoring pass can lose the frame of real UTF-8 text on its
// first kanji, and reads a lone accented letter (C3 A9) as an EUC pair.
// One complete character is evidence enough.
constexpr int32_t kUtf8Evidence = 1;

// A stray byte costs a decoder one to five bytes and leaves the sequences
// on either side of it whole, but the pass misreads the text around it.
// Shift_JIS and EUC text also frames partly as UTF-8, EUC most: read one
// byte off, its kana lead bytes A4 and A5 continue the sequence that the
// byte before opens. Over every line start of the Japanese manual pages
// and documentation, at every length from 16 to 1024 bytes, neither comes
// to more than 9 sequences beside 1 or 2 malformed bytes, 11 beside 3 or
// 4, 13 beside 5 or 6, 24 beside 11: each sequence more is some 2 to 3
// times rarer. The bounds keep three or more sequences clear of that.
// UTF-8 text of a few characters beside a stray byte stays with the pass.
constexpr int32_t kMostMalformed = 16;
constexpr int32_t kLeastSequencesPastMalformed = 12;
constexpr int32_t kSequencesPerMalformed = 5;

// The sequences UTF-8 allows (common/byte_classes.h), by lead byte: the
// framing reads every byte of a window, of many small files too, so the
// form is looked up rather than searched for.
constexpr std::array<Utf8Form, 256> kUtf8FormOf = [] {
  std::array<Utf8Form, 256> forms{};
  for (unsigned b = 0; b < 256; ++b) forms[b] = utf8_form_of(static_cast<unsigned char>(b));
  return forms;
}();

// Every byte of seven bits, eight at a time, as one bit each: a window of
// JIS text or of roff markup is mostly long runs of them.
constexpr uint64_t kHighBitOfEach = 0x0101010101010101u * high_bytes.low;
static_assert(byte_class_checks::for_every_byte([](unsigned char b) {
  return in_range(b, seven_bit) == ((b & high_bytes.low) == 0);
}));

int32_t skip_seven_bit(const unsigned char* bytes, int32_t at, int32_t length) {
  for (; length - at >= 8; at += 8) {
    uint64_t eight;
    std::memcpy(&eight, bytes + at, sizeof eight);
    if (eight & kHighBitOfEach) break;
  }
  while (at < length && in_range(bytes[at], seven_bit)) ++at;
  return at;
}

// A read of the first bytes of a file usually cuts its last character: a
// sequence that the end cuts, its bytes so far right, counts as neither.
// Stops once the malformed bytes are too many for the bytes to read as
// UTF-8 at all.
Utf8Framing frame_utf8(const unsigned char* bytes, int32_t length) {
  Utf8Framing framing{0, 0};
  for (int32_t at = 0; framing.malformed <= kMostMalformed;) {
    at = skip_seven_bit(bytes, at, length);
    if (at == length) break;
    const Utf8Form& form = kUtf8FormOf[bytes[at]];
    if (form.continuations < 0) {
      framing.malformed += 1;
      at += 1;
      continue;
    }
    int32_t taken = 1;
    while (taken <= form.continuations && at + taken < length &&
           in_range(bytes[at + taken], taken == 1 ? form.first : utf8_continuations))
      ++taken;
    if (taken > form.continuations) {
      framing.sequences += form.continuations > 0;
    } else if (at + taken == length) {
      break;
    } else {
      framing.malformed += taken;
    }
    at += taken;
  }
  return framing;
}

// Well-formed throughout with a complete sequence, or UTF-8 but for a few
// malformed bytes among clearly more sequences.
bool reads_as_utf8(const Utf8Framing& framing) {
  if (framing.malformed == 0) return framing.sequences >= kUtf8Evidence;
  return framing.malformed <= kMostMalformed && framing.sequences >= kLeastSequencesPastMalformed &&
         framing.sequences >= kSequencesPerMalformed * framing.malformed;
}

// --- Rule A: escape --------------------------------------------------------

struct EscapeSequence {
  unsigned char first;
  unsigned char second;
  bool decisive;
};

// Designations of the JIS double-byte and ASCII sets only appear in JIS
// text. The half-width katakana designations only make JIS the likely
// answer: decisive evidence later in the bytes still overrules them.
constexpr EscapeSequence kEscapeSequences[] = {
    {0x24, 0x42, true},   // ESC $ B
    {0x28, 0x42, true},   // ESC ( B
    {0x24, 0x40, true},   // ESC $ @
    {0x28, 0x4A, true},   // ESC ( J
    {0x28, 0x49, false},  // ESC ( I
    {0x29, 0x49, false},  // ESC ) I
};

int scan_escape(Scan& scan) {
  break_sequence(scan);
  for (const EscapeSequence& sequence : kEscapeSequences) {
    if (byte_at(scan, 1) != sequence.first || byte_at(scan, 2) != sequence.second) continue;
    if (sequence.decisive) return 'J';
    scan.tentative = 'J';
    advance(scan, 3);
    return kNoAnswer;
  }
  // An unknown escape: its two bytes are scanned like any others.
  advance(scan, 1);
  return kNoAnswer;
}

// --- Rule B: control byte ---------------------------------------------------

// A line of Japanese text tends to end in punctuation or hiragana, so the
// double-byte character just before a line break says which set it is in.
struct LineEndEvidence {
  unsigned char before;     // the byte two back
  unsigned char last_low;   // range of the byte just before
  unsigned char last_high;
  char tentative;           // 0: the evidence sets no tentative letter
  int64_t Scan::*score;
  int points;
};

constexpr LineEndEvidence kLineEndEvidence[] = {
    // Row 1 cells 2..10: ideographic comma and full stop, full-width comma
    // and full stop, middle dot, colon, semicolon, question and exclamation
    // marks, in Shift_JIS and then in EUC.
    {0x81, 0x41, 0x49, 'S', &Scan::sjis_score, 100},
    {0xA1, 0xA2, 0xAA, 'E', &Scan::euc_score, 100},
    // Hiragana (Shift_JIS leaves out the small a at 0x829F).
    {0x82, 0xA0, 0xFF, 0, &Scan::sjis_score, 40},
    {0xA4, 0xA0, 0xFF, 0, &Scan::euc_score, 40},
};

void weigh_line_end(Scan& scan) {
  const unsigned char before = byte_at(scan, -2);
  const unsigned char last = byte_at(scan, -1);
  for (const LineEndEvidence& evidence : kLineEndEvidence) {
    if (before != evidence.before || !in_range(last, evidence.last_low, evidence.last_high)) continue;
    if (evidence.tentative != 0) scan.tentative = evidence.tentative;
    scan.*evidence.score += evidence.points;
    return;
  }
  // Any other double-byte shape could be either set, and also rules out
  // reading the two bytes as the tail of a UTF-8 character.
  if (is_dbcs_pair(before, last)) return;
  const bool last_two_continue = is_utf8_continuation(before) && is_utf8_continuation(last);
  if (scan.position >= 3 && in_range(byte_at(scan, -3), utf8_three_byte_leads) && last_two_continue) {
    scan.tentative = 'T';
    scan.utf8_score += 30;
    return;
  }
  if (in_range(before, utf8_two_byte_leads) && is_utf8_continuation(last)) {
    scan.tentative = 'T';
    scan.utf8_score += 10;
  }
}

int scan_control_byte(Scan& scan) {
  break_sequence(scan);
  if (scan.position >= 2) weigh_line_end(scan);
  advance(scan, 1);
  return kNoAnswer;
}

// --- Rule C1: kana hint -----------------------------------------------------

// Kana are the commonest characters of Japanese text, so a byte pair that
// reads as hiragana or katakana tips the balance a little.
struct KanaHint {
  unsigned char first_low;
  unsigned char first_high;
  unsigned char next_low;
  unsigned char next_high;
  int64_t Scan::*score;
};

constexpr KanaHint kKanaHints[] = {
    {0x82, 0x82, 0xA0, 0xFF, &Scan::sjis_score},  // Shift_JIS hiragana
    {0x83, 0x83, 0x40, 0x9F, &Scan::sjis_score},  // Shift_JIS katakana
    {0xA4, 0xA5, 0xA0, 0xFF, &Scan::euc_score},   // EUC hiragana, katakana
};

void add_kana_hint(Scan& scan, unsigned char b) {
  if (!has_ahead(scan, 1)) return;
  const unsigned char next = byte_at(scan, 1);
  for (const KanaHint& hint : kKanaHints) {
    if (in_range(b, hint.first_low, hint.first_high) && in_range(next, hint.next_low, hint.next_high)) {
      scan.*hint.score += 1;
      return;
    }
  }
}

// --- Rule C3: partner of an unpaired high byte ----------------------------

int scan_pair_partner(Scan& scan, unsigned char b) {
  const unsigned char previous = byte_at(scan, -1);
  if (in_range(b, 0x40, 0xA0) && is_sjis_lead(previous)) return 'S';
  if (is_euc_only_lead(b) && is_euc_pair_byte(previous)) return 'E';
  // No EUC character has an ASCII second byte.
  if (in_range(b, seven_bit)) return 'S';
  if (b == euc_kana_prefix || in_range(b, 0xA1, 0xA6) || in_range(b, 0xE0, 0xFE)) scan.euc_score += 1;
  break_sequence(scan);
  advance(scan, 1);
  return kNoAnswer;
}

// --- Rule C4: fresh byte ----------------------------------------------------

// A UTF-8 sequence of a lead byte in leads and `continuations` continuation
// bytes, followed by a byte that could start the next character: one of
// seven bits, or the lead of two or of three bytes. Sequences whose bytes
// all lie in 0xA1-0xFE read just as well as EUC and prove nothing.
bool match_utf8_sequence(Scan& scan, unsigned char b, ByteRange leads, int32_t continuations) {
  if (!has_ahead(scan, continuations + 1) || !in_range(b, leads)) return false;
  bool all_euc_shaped = is_euc_pair_byte(b);
  for (int32_t k = 1; k <= continuations; ++k) {
    const unsigned char continuation = byte_at(scan, k);
    if (!is_utf8_continuation(continuation)) return false;
    all_euc_shaped = all_euc_shaped && is_euc_pair_byte(continuation);
  }
  const unsigned char after = byte_at(scan, continuations + 1);
  if (!(in_range(after, seven_bit) || in_range(after, utf8_two_byte_leads) ||
        in_range(after, utf8_three_byte_leads)))
    return false;
  if (all_euc_shaped) return false;
  scan.utf8_score += 1;
  scan.skip_count = continuations;
  scan.kana_run = 0;
  advance(scan, 1);
  return true;
}

// 0x8E opens an EUC half-width katakana pair. Such katakana come in runs,
// so the second pair of a run is strong evidence; one pair alone is not.
int scan_kana_prefix(Scan& scan) {
  if (!has_ahead(scan, 1)) {
    advance(scan, 1);
    return kNoAnswer;
  }
  if (!is_halfwidth_kana(byte_at(scan, 1))) return 'S';
  if (scan.kana_run == 1) scan.euc_score += 100;
  scan.kana_run += 1;
  advance(scan, 2);
  return kNoAnswer;
}

// 0x8F opens an EUC three-byte character, or is a Shift_JIS lead byte.
int scan_three_byte_prefix(Scan& scan) {
  if (!has_ahead(scan, 2)) {
    advance(scan, 1);
    return kNoAnswer;
  }
  if (!is_euc_pair_byte(byte_at(scan, 1)) || !is_euc_pair_byte(byte_at(scan, 2))) return 'S';
  scan.euc_score += 10;
  advance(scan, 3);
  return kNoAnswer;
}

// 0x81-0x9F never start an EUC character.
int scan_sjis_lead(Scan& scan) {
  scan.tentative = 'S';
  if (has_ahead(scan, 1)) {
    if (is_sjis_trail_byte(byte_at(scan, 1))) return 'S';
  }
  advance(scan, 1);
  return kNoAnswer;
}

// 0xFD-0xFE are EUC lead bytes but never Shift_JIS ones.
int scan_euc_lead(Scan& scan) {
  scan.tentative = 'E';
  if (has_ahead(scan, 1) && is_euc_pair_byte(byte_at(scan, 1))) return 'E';
  advance(scan, 1);
  return kNoAnswer;
}

int scan_fresh_byte(Scan& scan, unsigned char b) {
  if (match_utf8_sequence(scan, b, utf8_three_byte_leads, 2)) return kNoAnswer;
  if (match_utf8_sequence(scan, b, utf8_two_byte_leads, 1)) return kNoAnswer;
  if (b == euc_kana_prefix) return scan_kana_prefix(scan);
  if (b == euc_three_byte_prefix) return scan_three_byte_prefix(scan);
  if (in_range(b, sjis_leads_low)) return scan_sjis_lead(scan);
  if (is_euc_only_lead(b)) return scan_euc_lead(scan);
  if (in_range(b, seven_bit)) {
    advance(scan, 1);
    return kNoAnswer;
  }
  // A high byte that opens nothing recognisable: the next byte decides.
  scan.pair_open = true;
  scan.kana_run = 0;
  advance(scan, 1);
  return kNoAnswer;
}

// --- Rule C -----------------------------------------------------------------

int scan_text_byte(Scan& scan, unsigned char b) {
  // The hint applies to every byte, the continuation bytes a look-ahead
  // already claimed included.
  add_kana_hint(scan, b);
  if (scan.skip_count > 0) {
    scan.skip_count -= 1;
    advance(scan, 1);
    return kNoAnswer;
  }
  if (scan.pair_open) return scan_pair_partner(scan, b);
  return scan_fresh_byte(scan, b);
}

int scan_byte(Scan& scan) {
  const unsigned char b = byte_at(scan, 0);
  // An escape too close to the end to hold a sequence is a plain control byte.
  if (b == 0x1B && bytes_left(scan) >= 3) return scan_escape(scan);
  if (b < 0x20) return scan_control_byte(scan);
  return scan_text_byte(scan, b);
}

// --- Decision -----------------------------------------------------------------

int decide(const Scan& scan, char fallback) {
  if (scan.tentative != 0) return scan.tentative;
  if (scan.utf8_score > scan.sjis_score && scan.utf8_score > scan.euc_score) return 'T';
  if (scan.sjis_score > scan.euc_score) return 'S';
  if (scan.euc_score > scan.sjis_score) return 'E';
  return fallback;
}

// Every verdict leaves as a signed character, so a fallback byte of 0x80
// or above comes back negative whatever the signedness of char.
int widen(int letter) { return static_cast<signed char>(static_cast<unsigned char>(letter)); }

}  // namespace

int detect_encoding(char fallback, const unsigned char* bytes, int32_t length) {
  if (length < 0) length = 0;
  const int mark = check_byte_order_mark(bytes, length);
  if (mark != kNoAnswer) return mark;
  // Ahead of the pass, which misreads many UTF-8 kanji as Shift_JIS.
  if (reads_as_utf8(frame_utf8(bytes, length))) return 'T';
  // Only a byte-order mark can tell UCS-2, so an even verdict never gives it.
  if (fallback == 'U') fallback = 'S';

  Scan scan{};
  scan.bytes = bytes;
  scan.length = length;
  while (scan.position < scan.length) {
    const int answer = scan_byte(scan);
    if (answer != kNoAnswer) return widen(answer);
  }
  return widen(decide(scan, fallback));
}
