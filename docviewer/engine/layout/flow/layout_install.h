#pragma once
// Layout's routines in the document core's process-wide slots (layout_install.cpp): the focus
// rule, link-target copy and release, and the target frame of followed links.
void Layout_installCoreServices(void);
void Layout_removeCoreServices(void);
