// libhandwriting's one entry point, looked up by the keyboard manager under its plain name.
#include "im_hwr_plugin.h"

extern "C" Q_DECL_EXPORT QUnknownInterface *ucm_instantiate() { return IM_instantiate<IM_HWR_Plugin>(); }
