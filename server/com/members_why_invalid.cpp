// Why-invalid explanations at the dispatch boundary.
#include "server/com/dispatch_adapter.h"
#include "server/com/xserver.h"

namespace kq::com {

// Binds the calls that explain why something is invalid. The two Get calls return a result and
// also fill string outputs; the two WhyInvalid calls answer only through their one string output,
// the last argument in each case.
std::span<const MemberBinding> WhyInvalidMembers() {
  static const MemberBinding kMembers[] = {
      {"GetInvalidOutcomeExplanation",
       [](XServer& s, CallFrame& f) {
         f.Return(s.GetInvalidOutcomeExplanation(f.Str(0), f.Str(1), f.Str(2), f.OutStr(3),
                                                 f.OutStr(4), f.OutStr(5)));
       }},
      {"GetInvalidExplanation",
       [](XServer& s, CallFrame& f) {
         // The path comes first here but second in WhyInvalid, and it is read with Path instead of
         // Str, so the argument lists of the two cannot be copied from one to the other.
         f.Return(s.GetInvalidExplanation(f.Path(0), f.Str(1), f.Str(2), f.Str(3), f.Str(4),
                                          f.OutStr(5), f.OutStr(6)));
       }},
      {"WhyInvalidIntermediate",
       [](XServer& s, CallFrame& f) {
         s.WhyInvalidIntermediate(f.Str(0), f.Str(1), f.Str(2), f.OutStr(3));
       }},
      {"WhyInvalid",
       [](XServer& s, CallFrame& f) {
         s.WhyInvalid(f.Str(0), f.Path(1), f.Str(2), f.Str(3), f.Str(4), f.OutStr(5));
       }},
  };
  return kMembers;
}

}  // namespace kq::com
