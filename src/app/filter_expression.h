// The condition of a FILTER rule: tests of the form <variable><operator>
// <pattern> over the message's names, subject, addresses, text and control
// lines, joined by NOT, AND and OR (in that order of precedence) and
// parentheses.
//
//   FILTER TONAME=SYSOP AND (TOLOCALAKA OR TOLOCALPOINT), SC:\FIDO\SYSOP
//   FILTER SUBJECT|"UNSUBSCRIBE ME" OR TEXT|VIAGRA, KILL
//
// '=' compares with the masks of the other rules ('*', '?' for names and
// subjects, the address masks for FROMADDR and TOADDR), '|' looks for the
// pattern anywhere in the text; both ignore case, as names compare in the
// message's charset. A boolean stands alone or as =TRUE / =FALSE.
//
// Evaluation stops as soon as the outcome is known, and the parts of a
// message that cost a read (its text, its control lines) are asked of the
// FilterMessage only when a test reaches them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/rule_masks.h"
#include "app/scanned_header.h"
#include "fido/address.h"
#include "fido/charset.h"
#include "fido/folded_text.h"

namespace qf {

enum class FilterVariable : uint8_t {
  FromName,
  ToName,
  Subject,
  FromAddr,
  ToAddr,
  Text,
  Kludges,
  FileAttach,
  ToLocalAka,
  FromLocalAka,
  ToLocalPoint,
  FromLocalPoint,
};

// The parts of a message beyond the header's names and subject that some
// tests look at. Each is read on its first ask after Forget, and kept for
// the rest of the message.
class FilterMessage {
 public:
  FilterMessage() = default;
  FilterMessage(const FilterMessage&) = delete;
  FilterMessage& operator=(const FilterMessage&) = delete;
  virtual ~FilterMessage();

  // For the next message: nothing of it is read yet.
  void Forget();
  bool FileAttached();
  // The lines of the text that are no control lines, and the control lines
  // without their SOH; each folded as names are (upper case, in the
  // message's charset), lines parted by CR.
  const std::u32string& Body();
  const std::u32string& ControlLines();

 protected:
  virtual bool ReadAttached() = 0;
  // The text in the common form (CR between lines, control lines starting
  // with SOH) and the charset it is written in; an empty text for a message
  // whose text cannot be read.
  virtual void ReadText(std::string& text, Charset& charset) = 0;

 private:
  void Split();
  bool attachedRead_ = false;
  bool attached_ = false;
  bool split_ = false;
  // Room kept from message to message.
  std::string text_;
  std::u32string body_;
  std::u32string controls_;
};

// A message given as its text, for tools and tests.
class GivenFilterMessage : public FilterMessage {
 public:
  GivenFilterMessage(std::string text, Charset charset, bool attached)
      : text_(std::move(text)), charset_(charset), attached_(attached) {}

 protected:
  bool ReadAttached() override { return attached_; }
  void ReadText(std::string& text, Charset& charset) override {
    text = text_;
    charset = charset_;
  }

 private:
  std::string text_;
  Charset charset_;
  bool attached_;
};

// What the tests of one message look at: the header as the scan read it,
// its names folded on first use, the system's own addresses, and the
// message for the rest (none: an empty text, no file attached).
class FilterFacts {
 public:
  FilterFacts(const ScannedHeader& header, const std::vector<FidoAddress>& own,
              FilterMessage* message)
      : header_(header), own_(own), message_(message) {}

  const FoldedText& Name(FilterVariable variable);
  const FidoAddress& Address(FilterVariable variable) const;
  bool Boolean(FilterVariable variable);
  const std::u32string& Text(FilterVariable variable);

 private:
  const ScannedHeader& header_;
  const std::vector<FidoAddress>& own_;
  FilterMessage* message_;
  FoldedText from_, to_, subject_;
  bool fromDone_ = false, toDone_ = false, subjectDone_ = false;
};

class FilterExpression {
 public:
  // Reads the expression; the text is as the configuration reader left it
  // (upper-cased), and firstColumn the column of its first byte in the
  // line, counted in bytes from 1. Patterns are read in charset. Answers
  // false with why, naming the column ("unbalanced parenthesis at column
  // 31"), when the text is no expression; the expression is then empty.
  bool Parse(const std::string& text, size_t firstColumn, Charset charset, std::string& error);

  bool Holds(FilterFacts& facts) const;
  // The part of the expression that decided, in words, for an expression
  // that holds: TEXT has "UNSUBSCRIBE", TONAME is "SYSOP" and TOLOCALAKA.
  std::string Why(FilterFacts& facts) const;

  // What the tests look at: addresses (FROMADDR, TOADDR and the booleans of
  // the system's own addresses), the names or subject, the text or control
  // lines, the ADDRESS lines.
  bool ReadsAddresses() const { return readsAddresses_; }
  bool ReadsNames() const { return readsNames_; }
  bool ReadsText() const { return readsText_; }
  bool NeedsOwnAddresses() const { return needsOwn_; }

 private:
  enum class Kind : uint8_t { Test, Not, And, Or };
  enum class Operator : uint8_t { Mask, Contains, Boolean };
  struct Node {
    Kind NodeKind = Kind::Test;
    FilterVariable Variable = FilterVariable::ToName;
    Operator Op = Operator::Boolean;
    bool Expected = true;   // of a boolean: =TRUE or =FALSE
    std::string Pattern;    // as written (upper case), for Why
    FoldedText Mask;        // of '=' over a name or subject
    std::u32string Needle;  // of '|'
    AddressMask Address;    // of '=' over an address
    int Left = -1;
    int Right = -1;
  };
  class Parser;

  bool Eval(int node, FilterFacts& facts) const;
  bool Explain(int node, FilterFacts& facts, std::string& why) const;
  bool Test(const Node& node, FilterFacts& facts) const;
  std::string Describe(const Node& node, bool holds) const;

  std::vector<Node> nodes_;
  int root_ = -1;
  bool readsAddresses_ = false;
  bool readsNames_ = false;
  bool readsText_ = false;
  bool needsOwn_ = false;
};

// Splits the text of a FILTER line behind its keyword at the first comma
// outside quotes and reads the expression before it; restColumn is the
// column of rest's first byte. Answers why the line cannot be used ("" when
// it can); destination is the trimmed text after the comma.
std::string ReadFilterLine(const std::string& rest, size_t restColumn, Charset charset,
                           FilterExpression& condition, std::string& destination);

}  // namespace qf
