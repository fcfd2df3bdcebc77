// DSF and DSDIFF audio files.
#include "detect/media_detect.h"

namespace qx {

// Nothing is found until the DSF and DSDIFF property readers are in place.
bool QXMediaDetect::OpenDsd(InputStream& /*stream*/, QXPROBEFORMAT /*probe*/) { return false; }

}  // namespace qx
