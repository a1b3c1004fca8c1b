/*
 * Answers the engine's numbered optimisation commands, and returns the action for the next Run.
 * Command 1 opens the progress window and sets optimising_; commands 2 to 5 act only while that
 * flag and window_ both hold, and otherwise answer Exit. Each field read takes the next token off
 * the same string, so the order of the reads is the order of the protocol's fields. Command 4
 * clears the flag and either releases the windows or leaves one open, whose closing then emits
 * closed().
 */
#include "client/control/run/optimisation_handler.h"

#include <QWidget>
#include <charconv>

#include "client/control/base/client_action.h"
#include "client/control/base/string_routines.h"
#include "client/control/windows/opt_details.h"
#include "client/control/windows/optimisation_form.h"
#include "client/widgets/reply_fields.h"

namespace bremox::control {

namespace {

// An empty field counts as 0 here, while NumberField throws on one.
int32_t IntField(std::string& fields) {
  const std::string field = NextToken(fields, ',');
  return field.empty() ? 0 : bremox::widgets::ParseStandardInt(field);
}

double NumberField(std::string& fields) {
  // The protocol's numbers use a point, whatever the process locale is.
  const std::string field = NextToken(fields, ',');
  double value = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The end check refuses trailing text: "1.5x" parses as 1.5 but stops at the x, so it throws.
  if (field.empty() || ec != std::errc() || end != field.data() + field.size())
    throw bremox::widgets::ConversionError("'" + field + "' is not a valid number");
  return value;
}

}  // namespace

TOptimisationHandler::TOptimisationHandler(QObject* parent, QWidget* owner, ServerLink server)
    : QObject(parent), owner_(owner), server_(std::move(server)) {}

TOptimisationHandler::~TOptimisationHandler() {
  Release();
}

TOptimisation* TOptimisationHandler::window() const {
  return window_;
}

TXOptDetails* TOptimisationHandler::details() const {
  return details_;
}

TOptimisation* TOptimisationHandler::visibleWindow() const {
  return window_ && window_->isVisible() ? window_.data() : nullptr;
}

void TOptimisationHandler::Release() {
  // Deletion is deferred because the window's own closed signal can lead here, with the window
  // still on the stack.
  if (details_) details_->deleteLater();
  if (window_) window_->deleteLater();
  details_ = nullptr;
  window_ = nullptr;
  keptOpen_ = false;
}

std::optional<std::string> TOptimisationHandler::HandleOptimisation(int32_t command,
                                                                    std::string fields) {
  if (command < 1 || command > 5) return WriteAction(TAction::Ok());
  if (command == 1) {
    if (optimising_) return WriteAction(TAction::Ok());  // one at a time
    const int32_t generations = IntField(fields);
    // An empty field also reads as 0 and so means minimise, whereas compact needs a literal "0".
    const bool minimise = IntField(fields) == 0;
    const bool compact = NextToken(fields, ',') == "0";
    Release();
    window_ = new TOptimisation(owner_, generations, minimise, compact);
    connect(window_.data(), &TOptimisation::closed, this, [this] {
      // Read before Release clears it. A window closed in mid-optimisation emits nothing; the next
      // command from 2 to 5 gets Exit instead.
      const bool held = keptOpen_;
      optimising_ = false;
      Release();
      if (held) emit closed();
    });
    window_->show();
    window_->raise();
    optimising_ = true;
    if (!IsAllSpaces(fields)) details_ = new TXOptDetails(owner_, server_, fields);
    return WriteAction(TAction::Ok());
  }
  if (!optimising_ || !window_) return WriteAction(TAction::Exit());
  switch (command) {
    case 2:
      window_->ShowText(TrimSpaces(fields));
      return WriteAction(window_->StateReply());
    case 3: {
      const int32_t generation = IntField(fields);
      const double best = NumberField(fields);
      const double average = NumberField(fields);
      window_->Plot(generation, best, average);
      if (details_) details_->update();
      return WriteAction(TAction::Ok());
    }
    case 4: {
      const int32_t generation = IntField(fields);
      const double best = NumberField(fields);
      const bool keepOpen = TrimSpaces(fields) == "1";
      window_->Finish(generation, best);
      optimising_ = false;
      if (window_->state() != kOptClosing && keepOpen) {
        // A modeless window: its OK resumes the run.
        keptOpen_ = true;
        return std::nullopt;
      }
      Release();
      return WriteAction(TAction::Ok());
    }
    // Only command 5 gets here, given the range check at the top.
    default:
      if (details_) details_->Update();
      return WriteAction(TAction::Ok());
  }
}

}  // namespace bremox::control
