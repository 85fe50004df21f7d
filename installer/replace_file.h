// Writing a small file whole: the bytes go to a new file beside the target,
// are flushed to disk, and only then renamed over it, so readers see the old
// file or the new one and never a part. A link in the target's place is
// replaced, not followed.
#pragma once

#include <string>
#include <string_view>

namespace orva {

// Throws orva::Error naming `path` and the system's reason; no temporary file
// stays behind on failure.
void ReplaceFileContents(const std::string& path, std::string_view bytes, unsigned mode = 0644);

}  // namespace orva
