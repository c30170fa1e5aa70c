#include "app/filter_expression.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

#include "app/config_text.h"
#include "fido/text.h"

namespace qf {
namespace {

const char SohByte = '\x01';

struct VariableName {
  const char* Name;
  FilterVariable Variable;
};

constexpr std::array<VariableName, 12> Variables = {{
    {"FROMNAME", FilterVariable::FromName},
    {"TONAME", FilterVariable::ToName},
    {"SUBJECT", FilterVariable::Subject},
    {"FROMADDR", FilterVariable::FromAddr},
    {"TOADDR", FilterVariable::ToAddr},
    {"TEXT", FilterVariable::Text},
    {"KLUDGES", FilterVariable::Kludges},
    {"FILEATTACH", FilterVariable::FileAttach},
    {"TOLOCALAKA", FilterVariable::ToLocalAka},
    {"FROMLOCALAKA", FilterVariable::FromLocalAka},
    {"TOLOCALPOINT", FilterVariable::ToLocalPoint},
    {"FROMLOCALPOINT", FilterVariable::FromLocalPoint},
}};

const char* NameOf(FilterVariable variable) {
  for (const VariableName& v : Variables) {
    if (v.Variable == variable) return v.Name;
  }
  return "";
}

bool IsNameVariable(FilterVariable v) {
  return v == FilterVariable::FromName || v == FilterVariable::ToName ||
         v == FilterVariable::Subject;
}
bool IsAddressVariable(FilterVariable v) {
  return v == FilterVariable::FromAddr || v == FilterVariable::ToAddr;
}
bool IsTextVariable(FilterVariable v) {
  return v == FilterVariable::Text || v == FilterVariable::Kludges;
}
bool IsOwnVariable(FilterVariable v) {
  return v == FilterVariable::ToLocalAka || v == FilterVariable::FromLocalAka ||
         v == FilterVariable::ToLocalPoint || v == FilterVariable::FromLocalPoint;
}

bool IsWordByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Appends the characters of the text, each folded as names are.
void AppendFolded(std::string_view text, Charset charset, std::u32string& out) {
  if (const FoldedUpperHalf* folded = FoldedTableOf(charset)) {
    for (const char c : text) {
      const auto b = static_cast<unsigned char>(c);
      out.push_back(b < 0x80 ? (b >= 'a' && b <= 'z' ? char32_t{b} - 0x20 : char32_t{b})
                             : (*folded)[b - 0x80]);
    }
    return;
  }
  for (size_t at = 0; at < text.size();) out.push_back(FoldCase(DecodeCharAt(text, at, charset)));
}

std::u32string Folded(const std::string& text, Charset charset) {
  std::u32string folded;
  AppendFolded(text, ReadableCharset(text, charset), folded);
  return folded;
}

template <typename Haystack>
bool HasNeedle(const Haystack& haystack, size_t size, const std::u32string& needle) {
  if (needle.empty()) return true;
  if (needle.size() > size) return false;
  for (size_t i = 0; i + needle.size() <= size; ++i) {
    if (haystack[i] != needle[0]) continue;
    size_t j = 1;
    while (j < needle.size() && haystack[i + j] == needle[j]) ++j;
    if (j == needle.size()) return true;
  }
  return false;
}

bool SameNode(const FidoAddress& a, const FidoAddress& b) {
  return a.Zone == b.Zone && a.Net == b.Net && a.Node == b.Node;
}

std::string ColumnText(size_t column) {
  return " at column " + DecimalText(static_cast<int32_t>(column));
}

}  // namespace

FilterMessage::~FilterMessage() = default;

void FilterMessage::Forget() {
  attachedRead_ = false;
  split_ = false;
}

bool FilterMessage::FileAttached() {
  if (!attachedRead_) attached_ = ReadAttached();
  attachedRead_ = true;
  return attached_;
}

const std::u32string& FilterMessage::Body() {
  Split();
  return body_;
}

const std::u32string& FilterMessage::ControlLines() {
  Split();
  return controls_;
}

void FilterMessage::Split() {
  if (split_) return;
  split_ = true;
  Charset charset = Charset::Cp866;
  text_.clear();
  ReadText(text_, charset);
  body_.clear();
  controls_.clear();
  const Charset readable = ReadableCharset(text_, charset);
  const std::string_view text(text_);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\r', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line[0] == SohByte) {
      if (!controls_.empty()) controls_.push_back(U'\r');
      AppendFolded(line.substr(1), readable, controls_);
    } else {
      if (!body_.empty()) body_.push_back(U'\r');
      AppendFolded(line, readable, body_);
    }
    start = end + 1;
  }
}

const FoldedText& FilterFacts::Name(FilterVariable variable) {
  auto fold = [&](FoldedText& folded, bool& done, const std::string& text) -> const FoldedText& {
    if (!done) folded.Assign(text, header_.TextCharset);
    done = true;
    return folded;
  };
  switch (variable) {
    case FilterVariable::FromName:
      return fold(from_, fromDone_, header_.FromName);
    case FilterVariable::ToName:
      return fold(to_, toDone_, header_.ToName);
    default:
      return fold(subject_, subjectDone_, header_.Subject);
  }
}

const FidoAddress& FilterFacts::Address(FilterVariable variable) const {
  switch (variable) {
    case FilterVariable::FromAddr:
    case FilterVariable::FromLocalAka:
    case FilterVariable::FromLocalPoint:
      return header_.FromAddress;
    default:
      return header_.ToAddress;
  }
}

bool FilterFacts::Boolean(FilterVariable variable) {
  if (variable == FilterVariable::FileAttach)
    return message_ != nullptr && message_->FileAttached();
  const FidoAddress& address = Address(variable);
  const bool point =
      variable == FilterVariable::ToLocalPoint || variable == FilterVariable::FromLocalPoint;
  return std::any_of(own_.begin(), own_.end(), [&](const FidoAddress& own) {
    if (!SameNode(own, address)) return false;
    return point ? own.Point == 0 && address.Point != 0 : own.Point == address.Point;
  });
}

const std::u32string& FilterFacts::Text(FilterVariable variable) {
  static const std::u32string None;
  if (message_ == nullptr) return None;
  return variable == FilterVariable::Kludges ? message_->ControlLines() : message_->Body();
}

// Recursive descent over the upper-cased text, lowest precedence first:
// OR of ANDs of NOTs of tests and parenthesised expressions.
class FilterExpression::Parser {
 public:
  Parser(FilterExpression& expression, const std::string& text, size_t firstColumn, Charset charset)
      : e_(expression), text_(text), first_(firstColumn), charset_(charset) {}

  bool Run(std::string& error) {
    SkipBlanks();
    if (at_ == text_.size()) return Fail(error, "the expression is empty" + Column(at_));
    const int root = ParseOr();
    if (root < 0) return Fail(error, error_);
    SkipBlanks();
    if (at_ < text_.size()) {
      return Fail(error, text_[at_] == ')' ? "unbalanced parenthesis" + Column(at_)
                                           : "AND or OR expected" + Column(at_));
    }
    e_.root_ = root;
    return true;
  }

 private:
  bool Fail(std::string& error, const std::string& why) {
    error = why;
    e_ = FilterExpression{};
    return false;
  }

  int Error(const std::string& why) {
    if (error_.empty()) error_ = why;
    return -1;
  }

  std::string Column(size_t at) const { return ColumnText(first_ + at); }

  void SkipBlanks() {
    while (at_ < text_.size() && text_[at_] == ' ') ++at_;
  }

  // The word at the position, without moving.
  std::string PeekWord() {
    SkipBlanks();
    size_t end = at_;
    while (end < text_.size() && IsWordByte(text_[end])) ++end;
    return text_.substr(at_, end - at_);
  }

  int Add(Node node) {
    e_.nodes_.push_back(std::move(node));
    return static_cast<int>(e_.nodes_.size()) - 1;
  }

  int Join(Kind kind, int left, int right) {
    Node node;
    node.NodeKind = kind;
    node.Left = left;
    node.Right = right;
    return Add(std::move(node));
  }

  int ParseOr() {
    int left = ParseAnd();
    while (left >= 0 && PeekWord() == "OR") {
      at_ += 2;
      const int right = ParseAnd();
      if (right < 0) return -1;
      left = Join(Kind::Or, left, right);
    }
    return left;
  }

  int ParseAnd() {
    int left = ParseNot();
    while (left >= 0 && PeekWord() == "AND") {
      at_ += 3;
      const int right = ParseNot();
      if (right < 0) return -1;
      left = Join(Kind::And, left, right);
    }
    return left;
  }

  int ParseNot() {
    if (PeekWord() == "NOT") {
      at_ += 3;
      const int child = ParseNot();
      if (child < 0) return -1;
      return Join(Kind::Not, child, -1);
    }
    return ParsePrimary();
  }

  int ParsePrimary() {
    SkipBlanks();
    if (at_ == text_.size())
      return Error("a test is missing" + Column(at_) + ", at the end of the expression");
    if (text_[at_] == '(') {
      const size_t open = at_++;
      SkipBlanks();
      if (at_ < text_.size() && text_[at_] == ')') return Error("a test is missing" + Column(at_));
      const int inner = ParseOr();
      if (inner < 0) return -1;
      SkipBlanks();
      if (at_ == text_.size()) return Error("unbalanced parenthesis" + Column(open));
      if (text_[at_] != ')') return Error("AND, OR or ) expected" + Column(at_));
      ++at_;
      return inner;
    }
    if (text_[at_] == ')') return Error("unbalanced parenthesis" + Column(at_));
    return ParseTest();
  }

  int ParseTest() {
    const size_t start = at_;
    const std::string word = PeekWord();
    if (word.empty()) return Error("a variable is missing" + Column(at_));
    if (word == "AND" || word == "OR")
      return Error("a test is missing before " + word + Column(at_));
    const auto known = std::find_if(Variables.begin(), Variables.end(),
                                    [&](const VariableName& v) { return word == v.Name; });
    if (known == Variables.end()) return Error("unknown variable " + word + Column(start));
    at_ += word.size();
    Node node;
    node.Variable = known->Variable;
    const FilterVariable v = node.Variable;
    SkipBlanks();
    const bool hasOperator = at_ < text_.size() && (text_[at_] == '=' || text_[at_] == '|');
    const bool boolean = !IsNameVariable(v) && !IsAddressVariable(v) && !IsTextVariable(v);
    if (!hasOperator) {
      if (!boolean) return Error("an operator (= or |) is missing after " + word + Column(at_));
      node.Op = Operator::Boolean;
      Note(v);
      return Add(std::move(node));
    }
    const char op = text_[at_];
    const size_t opAt = at_++;
    if (op == '|' && (IsAddressVariable(v) || boolean)) {
      return Error(word + " takes only =" + Column(opAt));
    }
    if (op == '=' && IsTextVariable(v)) {
      return Error(word + " takes only | (a search for the pattern)" + Column(opAt));
    }
    std::string pattern;
    if (!ReadPattern(op, pattern)) return -1;
    // Shown as names are, upper-cased in the file's charset.
    node.Pattern = UpperCaseIn(pattern, charset_);
    if (boolean) {
      if (pattern != "TRUE" && pattern != "FALSE") {
        return Error("TRUE or FALSE expected after " + word + "=" + Column(opAt + 1));
      }
      node.Op = Operator::Boolean;
      node.Expected = pattern == "TRUE";
    } else if (IsAddressVariable(v)) {
      node.Op = Operator::Mask;
      if (!ReadAddress(pattern, node.Address, opAt + 1)) return -1;
    } else if (op == '=') {
      node.Op = Operator::Mask;
      node.Mask.Assign(pattern, charset_);
    } else {
      node.Op = Operator::Contains;
      node.Needle = Folded(pattern, charset_);
    }
    Note(v);
    return Add(std::move(node));
  }

  // A pattern follows its operator at once: quoted, with "" for a quote
  // inside, or up to the next blank or parenthesis.
  bool ReadPattern(char op, std::string& pattern) {
    if (at_ == text_.size() || text_[at_] == ' ' || text_[at_] == ')' || text_[at_] == '(') {
      Error(std::string("a pattern is missing after ") + op + Column(at_) +
            " (a pattern follows its operator without a blank; one with blanks is quoted)");
      return false;
    }
    if (text_[at_] == '"') {
      const size_t open = at_++;
      for (;;) {
        if (at_ == text_.size()) {
          Error("unterminated quote" + Column(open));
          return false;
        }
        if (text_[at_] == '"') {
          if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
            pattern += '"';
            at_ += 2;
            continue;
          }
          ++at_;
          return true;
        }
        pattern += text_[at_++];
      }
    }
    while (at_ < text_.size() && text_[at_] != ' ' && text_[at_] != '(' && text_[at_] != ')') {
      if (text_[at_] == '"') {
        Error("a quote inside a pattern" + Column(at_) + " (quote the whole pattern)");
        return false;
      }
      pattern += text_[at_++];
    }
    return true;
  }

  bool ReadAddress(const std::string& text, AddressMask& mask, size_t column) {
    bool read = false;
    if (IsAddressMask(text)) {
      read = ParseAddressMask(text, mask);
    } else if (!text.empty() && text.find_first_not_of("0123456789:/.") == std::string::npos) {
      read = ParseAddress(text, mask.Address);
    }
    if (!read) {
      Error("unreadable address " + text + Column(column));
      return false;
    }
    if (mask.Address.Zone == 0 && (mask.AnyParts & AnyZone) == 0) {
      Error("the address " + text + " has no zone" + Column(column));
      return false;
    }
    return true;
  }

  void Note(FilterVariable v) {
    e_.readsAddresses_ = e_.readsAddresses_ || IsAddressVariable(v) || IsOwnVariable(v);
    e_.readsNames_ = e_.readsNames_ || IsNameVariable(v);
    e_.readsText_ = e_.readsText_ || IsTextVariable(v);
    e_.needsOwn_ = e_.needsOwn_ || IsOwnVariable(v);
  }

  FilterExpression& e_;
  const std::string& text_;
  size_t first_;
  Charset charset_;
  size_t at_ = 0;
  std::string error_;
};

bool FilterExpression::Parse(const std::string& text, size_t firstColumn, Charset charset,
                             std::string& error) {
  *this = FilterExpression{};
  Parser parser(*this, text, firstColumn, charset);
  return parser.Run(error);
}

bool FilterExpression::Holds(FilterFacts& facts) const { return root_ >= 0 && Eval(root_, facts); }

std::string FilterExpression::Why(FilterFacts& facts) const {
  std::string why;
  if (root_ >= 0) Explain(root_, facts, why);
  return why;
}

bool FilterExpression::Test(const Node& node, FilterFacts& facts) const {
  const FilterVariable v = node.Variable;
  switch (node.Op) {
    case Operator::Boolean:
      return facts.Boolean(v) == node.Expected;
    case Operator::Mask:
      if (IsAddressVariable(v)) return AddressMatches(node.Address, facts.Address(v));
      return NameMatches(node.Mask, facts.Name(v));
    case Operator::Contains:
      if (IsTextVariable(v)) {
        const std::u32string& text = facts.Text(v);
        return HasNeedle(text, text.size(), node.Needle);
      }
      const FoldedText& name = facts.Name(v);
      return HasNeedle(name, name.size(), node.Needle);
  }
  return false;
}

bool FilterExpression::Eval(int index, FilterFacts& facts) const {
  const Node& node = nodes_[static_cast<size_t>(index)];
  switch (node.NodeKind) {
    case Kind::Test:
      return Test(node, facts);
    case Kind::Not:
      return !Eval(node.Left, facts);
    case Kind::And:
      return Eval(node.Left, facts) && Eval(node.Right, facts);
    case Kind::Or:
      return Eval(node.Left, facts) || Eval(node.Right, facts);
  }
  return false;
}

// Why the node has the value it has: a test says what the message holds; a
// true AND and a false OR need every part, a false AND or a true OR only
// the first part that decided; NOT says why its part does not hold.
bool FilterExpression::Explain(int index, FilterFacts& facts, std::string& why) const {
  const Node& node = nodes_[static_cast<size_t>(index)];
  if (node.NodeKind == Kind::Test) {
    const bool holds = Test(node, facts);
    why = Describe(node, holds);
    return holds;
  }
  if (node.NodeKind == Kind::Not) return !Explain(node.Left, facts, why);
  const bool isAnd = node.NodeKind == Kind::And;
  std::string left;
  const bool first = Explain(node.Left, facts, left);
  if (first != isAnd) {
    why = left;
    return first;
  }
  std::string right;
  const bool second = Explain(node.Right, facts, right);
  if (second != isAnd) {
    why = right;
    return second;
  }
  why = left + " and " + right;
  return second;
}

std::string FilterExpression::Describe(const Node& node, bool holds) const {
  const std::string name = NameOf(node.Variable);
  switch (node.Op) {
    case Operator::Boolean:
      // The fact itself, whichever way the test asked for it.
      return holds == node.Expected ? name : "not " + name;
    case Operator::Mask:
      if (IsAddressVariable(node.Variable)) {
        return name + (holds ? " is " : " is not ") + node.Pattern;
      }
      return name + (holds ? " is \"" : " is not \"") + node.Pattern + "\"";
    case Operator::Contains:
      return name + (holds ? " has \"" : " lacks \"") + node.Pattern + "\"";
  }
  return name;
}

std::string ReadFilterLine(const std::string& rest, size_t restColumn, Charset charset,
                           FilterExpression& condition, std::string& destination) {
  bool quoted = false;
  size_t comma = std::string::npos;
  for (size_t i = 0; i < rest.size() && comma == std::string::npos; ++i) {
    if (rest[i] == '"') quoted = !quoted;
    if (rest[i] == ',' && !quoted) comma = i;
  }
  destination = comma == std::string::npos ? "" : TrimSpaces(rest.substr(comma + 1));
  std::string error;
  if (!condition.Parse(rest.substr(0, comma), restColumn, charset, error)) return error;
  if (destination.empty()) {
    return comma == std::string::npos ? "no comma after the expression: the rule has no destination"
                                      : "nothing after the comma: the rule has no destination";
  }
  return "";
}

}  // namespace qf
