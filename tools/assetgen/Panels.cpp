// Pictures of the panels and menus.
#include "Data.h"

namespace assetgen {

void buildPanels(std::vector<Picture>& out) { (void)out; }

}  // namespace assetgen
