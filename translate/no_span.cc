// The span path of a platform that lends no records (DOCCONV.COM): none.
// Takes the place of span.cc and the kernels in such a build, so that none
// of their code is linked; the conversion loop goes record by record.
#include "translate/span.h"

bool CopySpan() {
  return false;
}
