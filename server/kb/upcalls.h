// Calls kb makes into the layers above, declared here in each owner's
// namespace and defined by the owner.
#pragma once

namespace kq::proclang {

struct tTokenisation;

// Frees a compiled Basic-like program that a procedure record or an event
// holds (compiled_program.h); null is allowed.
void DeleteTokenisation(tTokenisation* program);

}  // namespace kq::proclang
