//===- Stimulus.cpp - Stimulus files and sources --------------------------===//

#include "pipeline/Simulation/Stimulus.h"
#include "pipeline/Support/QuotedText.h"

#include "llvm/ADT/StringExtras.h"
#include "llvm/ADT/StringMap.h"

#include "llvm/Support/FileSystem.h"
#include "llvm/Support/Format.h"
#include "llvm/Support/MathExtras.h"
#include "llvm/Support/NativeFormatting.h"

#include <algorithm>
#include <cstring>

using llvm::APInt;
using llvm::StringRef;

namespace quarn {
namespace pipeline {
namespace sim {

static constexpr llvm::StringLiteral kControlNames[] = {"go", "stall", "reset"};

//===----------------------------------------------------------------------===//
// Rows and sources
//===----------------------------------------------------------------------===//

StimulusRow::StimulusRow(const PipelinePorts &interface) {
  for (const Port &port : interface.inputs)
    inputs.emplace_back(port.width, 0);
}

StimulusSource::~StimulusSource() = default;

//===----------------------------------------------------------------------===//
// Random stimulus
//===----------------------------------------------------------------------===//

/// The threshold out of 2^32 of a share `rate` of the cycles.
static uint64_t getThreshold(double rate) {
  return static_cast<uint64_t>(std::clamp(rate, 0.0, 1.0) * 4294967296.0 + 0.5);
}

/// The low 32 bits of a draw in reverse order: a rate of 1/2^k then tests
/// the draw's k low bits.
static uint64_t reverseLow32(uint64_t draw) {
  return llvm::reverseBits(static_cast<uint32_t>(draw));
}

RandomStimulus::RandomStimulus(const PipelinePorts &interface,
                               uint64_t numCycles, uint64_t seed,
                               RandomRates rates)
    : interface(interface), remaining(numCycles), random(seed),
      goOff(getThreshold(1.0 - rates.go)), stallOn(getThreshold(rates.stall)),
      resetOn(getThreshold(rates.reset)),
      outsideOn(getThreshold(rates.outside)) {
  for (unsigned i = interface.numDataInputs; i < interface.inputs.size(); ++i) {
    extra.emplace_back(interface.inputs[i].width, 0);
    draw(extra.back());
  }
}

void RandomStimulus::draw(APInt &value) {
  unsigned width = value.getBitWidth();
  if (width <= 64) {
    value = random() & llvm::maskTrailingOnes<uint64_t>(width);
    return;
  }
  for (unsigned bit = 0; bit < width; bit += 64)
    value.insertBits(random(), bit, std::min(64u, width - bit));
}

llvm::Expected<bool> RandomStimulus::next(StimulusRow &row) {
  if (remaining == 0)
    return false;
  --remaining;
  row.go = reverseLow32(random()) >= goOff;
  if (interface.hasStall)
    row.stall = reverseLow32(random()) < stallOn;
  if (interface.hasReset)
    row.reset = reverseLow32(random()) < resetOn;
  unsigned numData = interface.numDataInputs;
  for (unsigned i = 0; i < numData; ++i)
    draw(row.inputs[i]);
  for (auto [i, value] : llvm::enumerate(extra)) {
    if (outsideOn && reverseLow32(random()) < outsideOn)
      draw(value);
    row.inputs[numData + i] = value;
  }
  return true;
}

//===----------------------------------------------------------------------===//
// CSV reading
//===----------------------------------------------------------------------===//

/// Reads a decimal (possibly negative: two's complement) or `0x` hex value
/// that fits `width` bits into `value`, which has that width.
static bool parseValue(StringRef text, unsigned width, APInt &value) {
  bool negative = text.consume_front("-");
  unsigned radix = text.consume_front("0x") ? 16 : 10;
  if (text.empty())
    return false;
  if (width <= 64) {
    uint64_t magnitude;
    if (text.getAsInteger(radix, magnitude))
      return false;
    uint64_t mask = llvm::maskTrailingOnes<uint64_t>(width);
    if (negative ? magnitude > (uint64_t(1) << (width - 1))
                 : (magnitude & ~mask) != 0)
      return false;
    value = (negative ? 0 - magnitude : magnitude) & mask;
    return true;
  }
  APInt magnitude;
  if (text.getAsInteger(radix, magnitude))
    return false;
  if (!negative) {
    if (magnitude.getActiveBits() > width)
      return false;
    value = magnitude.zextOrTrunc(width);
    return true;
  }
  unsigned wider = std::max(width, magnitude.getBitWidth()) + 1;
  magnitude = magnitude.zext(wider);
  if (magnitude.ugt(APInt::getOneBitSet(wider, width - 1)))
    return false;
  value = (-magnitude).trunc(width);
  return true;
}

/// The size of the chunks in which a file is read.
static constexpr size_t kChunkSize = 1 << 16;
/// The longest line read: far more than the digits of any row.
static constexpr size_t kMaxLineBytes = size_t(1) << 26;

CsvStimulusReader::CsvStimulusReader(StringRef bufferName,
                                     const PipelinePorts &interface)
    : bufferName(bufferName.str()), interface(interface) {}

CsvStimulusReader::CsvStimulusReader(StringRef text, StringRef bufferName,
                                     const PipelinePorts &interface)
    : CsvStimulusReader(bufferName, interface) {
  rest = text;
}

llvm::Expected<std::unique_ptr<CsvStimulusReader>>
CsvStimulusReader::open(StringRef path, const PipelinePorts &interface) {
  namespace fs = llvm::sys::fs;
  std::unique_ptr<CsvStimulusReader> reader(
      new CsvStimulusReader(path, interface));
  if (path == "-") {
    reader->file = fs::getStdinHandle();
  } else {
    llvm::Expected<fs::file_t> file = fs::openNativeFileForRead(path);
    if (!file)
      return llvm::createFileError(path, file.takeError());
    reader->file = *file;
  }
  reader->chunk.resize(kChunkSize);
  reader->rest = StringRef(reader->chunk.data(), 0);
  return reader;
}

CsvStimulusReader::~CsvStimulusReader() {
  if (file && *file != llvm::sys::fs::getStdinHandle())
    llvm::sys::fs::closeFile(*file);
}

llvm::Error CsvStimulusReader::lineError(const llvm::Twine &message) const {
  return llvm::createStringError(
      llvm::inconvertibleErrorCode(),
      (bufferName + ":" + llvm::Twine(lineNumber) + ": " + message).str());
}

llvm::Expected<bool> CsvStimulusReader::nextLine(StringRef &line) {
  while (true) {
    size_t newline = rest.find('\n');
    if (newline == StringRef::npos && file && !fileAtEnd) {
      // Keep the partial line at the front of the chunk and read on after
      // it; a line longer than the chunk grows it.
      size_t kept = rest.size();
      if (kept)
        std::memmove(chunk.data(), rest.data(), kept);
      if (kept == chunk.size()) {
        if (chunk.size() >= kMaxLineBytes)
          return llvm::createStringError(
              bufferName + ":" + llvm::Twine(lineNumber + 1) +
              ": a line longer than " + llvm::Twine(kMaxLineBytes) + " bytes");
        chunk.resize(2 * chunk.size());
      }
      llvm::Expected<size_t> read = llvm::sys::fs::readNativeFile(
          *file,
          llvm::MutableArrayRef(chunk.data() + kept, chunk.size() - kept));
      if (!read)
        return llvm::createFileError(bufferName, read.takeError());
      fileAtEnd = *read == 0;
      rest = StringRef(chunk.data(), kept + *read);
      continue;
    }
    if (rest.empty())
      return false;
    StringRef raw = rest.take_front(newline);
    // The last line may end without a newline (npos + 1 wraps to 0).
    rest =
        rest.drop_front(newline == StringRef::npos ? rest.size() : newline + 1);
    ++lineNumber;
    line = raw.trim();
    if (!line.empty())
      return true;
  }
}

llvm::Error CsvStimulusReader::readHeader() {
  if (haveHeader)
    return llvm::Error::success();
  StringRef line;
  llvm::Expected<bool> found = nextLine(line);
  if (!found)
    return found.takeError();
  if (!*found) {
    lineNumber = 1;
    return lineError("no header row");
  }
  haveHeader = true;
  // A UTF-8 byte-order mark, as some spreadsheets write, is no part of the
  // first column's name.
  if (lineNumber == 1 && line.consume_front("\xEF\xBB\xBF"))
    line = line.trim();
  llvm::StringMap<unsigned> columnOf;
  for (auto [i, name] : llvm::enumerate(kControlNames))
    columnOf[name] = i;
  for (auto [i, port] : llvm::enumerate(interface.inputs))
    columnOf[port.name] = Stimulus::kFirstInput + i;
  llvm::SmallVector<bool> seen(Stimulus::kFirstInput + interface.inputs.size(),
                               false);
  fields.clear();
  line.split(fields, ',');
  for (StringRef field : fields) {
    StringRef name = field.trim();
    auto it = columnOf.find(name);
    if (it == columnOf.end())
      return lineError("unknown column " + quoteInput(name));
    if (seen[it->second])
      return lineError("column " + quoteInput(name) + " appears twice");
    seen[it->second] = true;
    fieldColumns.push_back(it->second);
    fieldNames.push_back(name.str());
  }
  for (auto [i, port] : llvm::enumerate(interface.inputs))
    if (!seen[Stimulus::kFirstInput + i])
      return lineError("missing column " + quoteInput(port.name));
  return llvm::Error::success();
}

llvm::Expected<bool> CsvStimulusReader::next(StimulusRow &row) {
  if (llvm::Error error = readHeader())
    return error;
  StringRef line;
  llvm::Expected<bool> found = nextLine(line);
  if (!found || !*found)
    return found;
  fields.clear();
  line.split(fields, ',');
  if (fields.size() != fieldColumns.size())
    return lineError(llvm::Twine(fields.size()) +
                     " fields where the header has " +
                     llvm::Twine(fieldColumns.size()));
  APInt bit(1, 0);
  for (auto [field, column, name] :
       llvm::zip_equal(fields, fieldColumns, fieldNames)) {
    bool isControl = column < Stimulus::kFirstInput;
    APInt &value = isControl ? bit : row.inputs[column - Stimulus::kFirstInput];
    StringRef text = field.trim();
    if (!parseValue(text, value.getBitWidth(), value)) {
      unsigned width = value.getBitWidth();
      return lineError("cycle " + llvm::Twine(cycle) + ", column " +
                       quoteInput(name) + ": " + quoteInput(text) +
                       " is not a value of " + llvm::Twine(width) +
                       (width == 1 ? " bit" : " bits"));
    }
    if (column == Stimulus::kGo)
      row.go = bit.getBoolValue();
    else if (column == Stimulus::kStall)
      row.stall = bit.getBoolValue();
    else if (column == Stimulus::kReset)
      row.reset = bit.getBoolValue();
  }
  ++cycle;
  return true;
}

//===----------------------------------------------------------------------===//
// Writing values and rows
//===----------------------------------------------------------------------===//

void ValueFormatter::writeDecimal(llvm::raw_ostream &os, uint64_t value) {
  // Two digits per division, from a table.
  static constexpr char kPairs[] = "00010203040506070809"
                                   "10111213141516171819"
                                   "20212223242526272829"
                                   "30313233343536373839"
                                   "40414243444546474849"
                                   "50515253545556575859"
                                   "60616263646566676869"
                                   "70717273747576777879"
                                   "80818283848586878889"
                                   "90919293949596979899";
  char buffer[20];
  char *end = buffer + sizeof buffer, *first = end;
  while (value >= 100) {
    first -= 2;
    std::memcpy(first, kPairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    first -= 2;
    std::memcpy(first, kPairs + 2 * value, 2);
  } else {
    *--first = static_cast<char>('0' + value);
  }
  os.write(first, end - first);
}

//===----------------------------------------------------------------------===//
// Decimal conversion of wide values
//
// Divide and conquer: a value below P_{i+1} = P_i^2, where P_i =
// 10^(19 * 2^i), is its quotient by P_i, in decimal, then its remainder in
// 19 * 2^i digits, each converted the same way down to words. The divisions
// multiply by a reciprocal of P_i (Barrett's method), computed by Newton's
// iteration, and products of long operands use Karatsuba's method: the
// conversion of n words takes time in O(n^1.6 log n) instead of the n^2 of
// repeated division by 10^19. The powers and reciprocals are kept for the
// next value.
//===----------------------------------------------------------------------===//

/// Below this many words per operand, the schoolbook product is faster.
static constexpr unsigned kKaratsubaWords = 40;
/// The digits of a word: 10^19 is the largest power of 10 below 2^64.
static constexpr unsigned kWordDigits = 19;
/// Values of fewer words are converted by repeated division by 10^19.
static constexpr unsigned kSmallWords = 24;

/// `value` in `width` bits, truncated or zero-extended.
static APInt resize(const APInt &value, unsigned width) {
  return value.zextOrTrunc(width);
}

/// The full product of `a` and `b`, of their widths' sum.
static APInt multiply(const APInt &a, const APInt &b) {
  unsigned width = a.getBitWidth() + b.getBitWidth();
  unsigned wordsA = a.getActiveWords(), wordsB = b.getActiveWords();
  if (std::min(wordsA, wordsB) <= kKaratsubaWords) {
    // The schoolbook product of the words in use only.
    llvm::SmallVector<uint64_t, 16> product(wordsA + wordsB + 1, 0);
    if (wordsA && wordsB)
      APInt::tcFullMultiply(product.data(), a.getRawData(), b.getRawData(),
                            wordsA, wordsB);
    return APInt(width, product);
  }
  // a = a1 * 2^half + a0, b likewise: three products of half the size.
  unsigned half = std::max(wordsA, wordsB) / 2 * 64;
  auto low = [&](const APInt &x) {
    return half < x.getBitWidth() ? x.trunc(half) : resize(x, half);
  };
  auto high = [&](const APInt &x) {
    if (half >= x.getBitWidth())
      return APInt(1, 0);
    return x.lshr(half).trunc(x.getBitWidth() - half);
  };
  APInt a0 = low(a), a1 = high(a), b0 = low(b), b1 = high(b);
  APInt z0 = resize(multiply(a0, b0), width);
  APInt z2 = resize(multiply(a1, b1), width);
  auto sum = [](const APInt &x, const APInt &y) {
    unsigned w = std::max(x.getBitWidth(), y.getBitWidth()) + 1;
    return resize(x, w) + resize(y, w);
  };
  APInt z1 = resize(multiply(sum(a0, a1), sum(b0, b1)), width) - z0 - z2;
  return z0 + z1.shl(half) + z2.shl(2 * half);
}

using detail::DecimalPower;

/// About 2^(2m) / `power` where `power` has m bits and is the square of
/// `root`'s power, if given: the square of `root`'s reciprocal, or else the
/// top bits from a word division, then Newton's iteration x += x * (2^(2m)
/// - P x) / 2^(2m), which doubles the correct bits each time, until it
/// stops changing by more than the last bits.
static APInt getReciprocal(const APInt &power, unsigned bits,
                           const DecimalPower *root) {
  unsigned width = 2 * bits + 2;
  APInt p = resize(power, width);
  APInt x;
  if (root) {
    // 2^(2m) / P = (2^(2r) / R)^2 * 2^(2m - 4r) for P = R^2 of r bits.
    x = resize(multiply(root->reciprocal, root->reciprocal), width + 2);
    int scale = int(2 * bits) - int(4 * root->bits);
    x = resize(scale >= 0 ? x.shl(scale) : x.lshr(-scale), width);
  } else {
    // From P's top 64 bits: within a factor of 1 + 2^-62.
    unsigned shift = bits > 64 ? bits - 64 : 0;
    uint64_t top = p.lshr(shift).getZExtValue();
    x = resize(APInt::getOneBitSet(128, 127).udiv(APInt(128, top)), width);
    // 2^(2m) / P = 2^(2m - shift - 127) * 2^127 / top, about.
    int scale = int(2 * bits) - int(shift) - 127;
    x = scale >= 0 ? x.shl(scale) : x.lshr(-scale);
  }
  APInt one = APInt::getOneBitSet(width, 2 * bits);
  for (int round = 0; round < 64; ++round) {
    // e = 2^(2m) - P x, signed; x += x e / 2^(2m).
    APInt product =
        resize(multiply(p.trunc(bits + 1), x.trunc(bits + 2)), width + 1);
    APInt error = resize(one, width + 1) - product;
    bool negative = error.isNegative();
    APInt magnitude = negative ? -error : error;
    APInt step =
        resize(multiply(resize(x, bits + 2), magnitude).lshr(2 * bits), width);
    if (step.ule(1))
      break;
    x = negative ? x - step : x + step;
  }
  return x.trunc(bits + 1);
}

/// `value` < P^2 divided by `divisor` P: the quotient and the remainder,
/// both below P.
static std::pair<APInt, APInt> divide(const APInt &value,
                                      const DecimalPower &divisor) {
  unsigned m = divisor.bits, width = 2 * m + 2;
  APInt v = resize(value, width), p = resize(divisor.power, width);
  // q ~ (v / 2^(m-1)) * R / 2^(m+1), then a few corrections.
  APInt q = resize(
      multiply(resize(v.lshr(m - 1), m + 2), divisor.reciprocal).lshr(m + 1),
      width);
  APInt qp = resize(multiply(resize(q, m + 2), divisor.power), width);
  while (qp.ugt(v)) {
    q -= 1;
    qp -= p;
  }
  APInt r = v - qp;
  while (r.uge(p)) {
    r -= p;
    q += 1;
  }
  return {q.trunc(m), r.trunc(m)};
}

/// Appends the digits of `value` < 10^19 (all 19 of them with `pad`).
static void appendWordDigits(uint64_t value, bool pad, std::string &digits) {
  char buffer[kWordDigits];
  char *end = buffer + kWordDigits, *first = end;
  do {
    *--first = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  if (pad)
    digits.append(kWordDigits - (end - first), '0');
  digits.append(first, end);
}

/// Appends the digits of `value` of a few words, in 19 * `numChunks` digits
/// with `pad`: repeated division by 10^19.
static void appendSmallDigits(const APInt &value, unsigned numChunks, bool pad,
                              std::string &digits) {
  constexpr uint64_t kBase = 10000000000000000000ull;
  llvm::SmallVector<uint64_t, kSmallWords + 1> words(
      value.getRawData(), value.getRawData() + value.getNumWords());
  llvm::SmallVector<uint64_t, 2 * kSmallWords> chunks;
  size_t top = words.size();
  while (true) {
    while (top > 0 && words[top - 1] == 0)
      --top;
    if (top == 0 || (top == 1 && words[0] < kBase)) {
      chunks.push_back(top ? words[0] : 0);
      break;
    }
    unsigned __int128 remainder = 0;
    for (size_t i = top; i-- > 0;) {
      unsigned __int128 current = (remainder << 64) | words[i];
      words[i] = static_cast<uint64_t>(current / kBase);
      remainder = current % kBase;
    }
    chunks.push_back(static_cast<uint64_t>(remainder));
  }
  if (pad)
    while (chunks.size() < numChunks)
      chunks.push_back(0);
  for (size_t i = chunks.size(); i-- > 0;)
    appendWordDigits(chunks[i], pad || i + 1 != chunks.size(), digits);
}

/// Appends the digits of `value` < P_{level}, in all 19 * 2^level of them
/// with `pad`.
static void appendDigits(const APInt &value, unsigned level, bool pad,
                         llvm::ArrayRef<DecimalPower> powers,
                         std::string &digits) {
  if (level == 0 || value.getActiveWords() <= kSmallWords) {
    if (!pad && value.getActiveWords() <= 1 &&
        value.getZExtValue() < 10000000000000000000ull)
      return appendWordDigits(value.getZExtValue(), false, digits);
    return appendSmallDigits(value, 1u << level, pad, digits);
  }
  auto [quotient, remainder] = divide(value, powers[level - 1]);
  if (pad || !quotient.isZero())
    appendDigits(quotient, level - 1, pad, powers, digits);
  appendDigits(remainder, level - 1, pad || !quotient.isZero(), powers, digits);
}

void ValueFormatter::write(llvm::raw_ostream &os,
                           llvm::ArrayRef<uint64_t> words, unsigned width) {
  size_t numWords = (width + 63) / 64;
  if (hex) {
    os << "0x";
    size_t top = numWords;
    while (top > 1 && words[top - 1] == 0)
      --top;
    llvm::write_hex(os, words[top - 1], llvm::HexPrintStyle::Lower);
    for (size_t i = top - 1; i-- > 0;)
      llvm::write_hex(os, words[i], llvm::HexPrintStyle::Lower, 16);
    return;
  }
  if (numWords <= 1) {
    writeDecimal(os, words[0]);
    return;
  }
  APInt value(numWords * 64, words.take_front(numWords));
  // The first level whose power exceeds the value.
  if (powers.empty())
    powers.push_back({APInt(64, 10000000000000000000ull), 64, APInt()});
  unsigned level = 0;
  while (true) {
    const DecimalPower &power = powers[level];
    if (value.getActiveBits() < power.bits ||
        (value.getActiveBits() == power.bits &&
         resize(value, power.bits).ult(power.power)))
      break;
    if (++level == powers.size()) {
      // Dividing by the power below needs its reciprocal from now on.
      DecimalPower &below = powers.back();
      below.reciprocal = getReciprocal(
          below.power, below.bits,
          powers.size() > 1 ? &powers[powers.size() - 2] : nullptr);
      APInt square = multiply(below.power, below.power);
      unsigned bits = square.getActiveBits();
      powers.push_back({square.trunc(bits), bits, APInt()});
    }
  }
  digits.clear();
  appendDigits(value, level, /*pad=*/false, powers, digits);
  os << digits;
}

StimulusWriter::StimulusWriter(const PipelinePorts &interface,
                               llvm::raw_ostream &os)
    : interface(interface), os(os) {
  os << "go";
  if (interface.hasStall)
    os << ",stall";
  if (interface.hasReset)
    os << ",reset";
  for (const Port &port : interface.inputs)
    os << ',' << port.name;
  os << '\n';
}

void StimulusWriter::write(const StimulusRow &row) {
  ValueFormatter formatter;
  os << (row.go ? '1' : '0');
  if (interface.hasStall)
    os << ',' << (row.stall ? '1' : '0');
  if (interface.hasReset)
    os << ',' << (row.reset ? '1' : '0');
  for (const APInt &value : row.inputs) {
    os << ',';
    formatter.write(os, value);
  }
  os << '\n';
}

//===----------------------------------------------------------------------===//
// Stimulus in memory
//===----------------------------------------------------------------------===//

Stimulus::Stimulus(const PipelinePorts &interface) {
  widths = {1, 1, 1};
  for (const Port &port : interface.inputs)
    widths.push_back(port.width);
}

void Stimulus::addCycle() {
  for (unsigned width : widths)
    values.emplace_back(width, 0);
  ++numCycles;
}

void Stimulus::addCycle(const StimulusRow &row) {
  values.emplace_back(1, row.go);
  values.emplace_back(1, row.stall);
  values.emplace_back(1, row.reset);
  values.insert(values.end(), row.inputs.begin(), row.inputs.end());
  ++numCycles;
}

void Stimulus::getRow(size_t cycle, StimulusRow &row) const {
  const APInt *values = &this->values[cycle * widths.size()];
  row.go = values[kGo].getBoolValue();
  row.stall = values[kStall].getBoolValue();
  row.reset = values[kReset].getBoolValue();
  for (auto [i, value] : llvm::enumerate(row.inputs))
    value = values[kFirstInput + i];
}

llvm::Expected<bool> StimulusReplay::next(StimulusRow &row) {
  if (cycle == stimulus.getNumCycles())
    return false;
  stimulus.getRow(cycle++, row);
  return true;
}

/// Reads all cycles of `source` into `stimulus`.
static llvm::Error collect(StimulusSource &source,
                           const PipelinePorts &interface, Stimulus &stimulus) {
  StimulusRow row(interface);
  while (true) {
    llvm::Expected<bool> more = source.next(row);
    if (!more)
      return more.takeError();
    if (!*more)
      return llvm::Error::success();
    stimulus.addCycle(row);
  }
}

llvm::Expected<Stimulus> parseStimulus(StringRef text, StringRef bufferName,
                                       const PipelinePorts &interface) {
  CsvStimulusReader reader(text, bufferName, interface);
  if (llvm::Error error = reader.readHeader())
    return error;
  Stimulus stimulus(interface);
  if (llvm::Error error = collect(reader, interface, stimulus))
    return error;
  return stimulus;
}

Stimulus makeRandomStimulus(const PipelinePorts &interface, size_t numCycles,
                            uint64_t seed, RandomRates rates) {
  RandomStimulus source(interface, numCycles, seed, rates);
  Stimulus stimulus(interface);
  llvm::cantFail(collect(source, interface, stimulus));
  return stimulus;
}

void printStimulus(const Stimulus &stimulus, const PipelinePorts &interface,
                   llvm::raw_ostream &os) {
  StimulusWriter writer(interface, os);
  StimulusRow row(interface);
  for (size_t cycle = 0; cycle < stimulus.getNumCycles(); ++cycle) {
    stimulus.getRow(cycle, row);
    writer.write(row);
  }
}

} // namespace sim
} // namespace pipeline
} // namespace quarn
