// Lower-casing of wide text in place: ASCII letters only, which is what the
// names and class texts read through it hold.
#include "platform/UserTypes.h"

namespace platform {

DWORD CharLowerBuffW(LPWSTR text, DWORD length) {
  if (text == nullptr) return 0;
  for (DWORD i = 0; i < length; ++i) {
    if (text[i] >= u'A' && text[i] <= u'Z') text[i] = static_cast<WCHAR>(text[i] - u'A' + u'a');
  }
  return length;
}

}  // namespace platform
