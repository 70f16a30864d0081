// Without window owners across toolkits: centred like any other dialog.

#include "HostWindow.h"

namespace lis {

void PlaceOverHost(QWidget* window) { CentreOverActiveWindow(window); }

}  // namespace lis
