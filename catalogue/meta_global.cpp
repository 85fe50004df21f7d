#include "catalogue/meta_global.h"

namespace orva {

TMeta Meta;

}  // namespace orva
