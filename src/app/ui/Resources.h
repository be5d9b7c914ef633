// The workstation's compiled-in pictures live in a static library, whose resource table the
// linker would drop unless something refers to it: call this before the first use.
#pragma once

namespace tarn {

void InitUiResources();

}  // namespace tarn
