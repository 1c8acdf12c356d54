#pragma once

#include <istream>
#include <memory>
#include <string>

#include "common/status.h"

namespace forest {

// The text of a model file, read by its name or, for "-", from standard input, in large blocks.
// The readers tell the kinds of model file apart by the first token, which can be looked at
// without being taken: standard input cannot go back to read it again. A read that fails is not
// taken for the end of the text: finish reports it.
class ModelInput {
 public:
  ModelInput();
  ~ModelInput();
  ModelInput(const ModelInput&) = delete;
  ModelInput& operator=(const ModelInput&) = delete;

  // Opens path, "-" for standard input; "read model fails" when path cannot be opened. REQUIRES
  // a ModelInput not opened before.
  Status open(const std::string& path);

  // Whether the first token of the text (after any white space) is token; stream() still gives
  // that token and all that follows. Reads ahead no more than token needs.
  bool firstTokenIs(const std::string& token);
  // The text; white space before the first token may be left out once firstTokenIs has looked.
  std::istream& stream() { return stream_; }
  // parsed, the outcome of reading the text through stream(), unless a read failed, which cut the
  // text short: then "cannot read PATH: reason".
  Status finish(const Status& parsed) const;

 private:
  class Text;

  std::string path_;
  std::unique_ptr<Text> text_;
  std::istream stream_;
};

}  // namespace forest
