#include "gui/widgets/VelmarGuidePopup.h"

namespace velmar::gui
{
VelmarGuidePopup::VelmarGuidePopup() { setVisible (false); }

bool VelmarGuidePopup::toggleVisible()
{
    setVisible (! isVisible());
    return isVisible();
}
} // namespace velmar::gui
