/* What the faces of the controls share on the display side: a control's new widget bound as
 * its window's face, and texts at the widget boundary (code page 850 with PM's '~' mnemonic
 * mark on the window's side, the toolkit's strings and its '&' mark on the widget's).
 *
 * Only the display's face files include this header; the window core sees the controls'
 * faces through the headers named for them (buttonface.h, entryface.h ...), which show no
 * toolkit type. Display thread only. */
#ifndef PM_DISPLAY_CONTROLFACE_H
#define PM_DISPLAY_CONTROLFACE_H

#include "pm/display/widgetwin.h"
#include "pm/win/pmwin.h"

#include <functional>
#include <string>
#include <string_view>

class QString;
class QWidget;

namespace pm::ctl {

/* Binds the new widget of a control as the window's face (shown by WS_VISIBLE, enabled by
 * WS_DISABLED) with the window's text read from and written to the widget by getText and
 * setText, and places it by the CREATESTRUCT. The binding deletes the widget when the window
 * goes; a widget that cannot be bound is deleted at once. */
void AttachWidget(HWND hwnd, QWidget *w, const CREATESTRUCT &cs,
                  std::function<std::string()> getText,
                  std::function<void(const std::string &)> setText);

QString ToQt(std::string_view cp850);
std::string FromQt(const QString &text);
/* PM marks a mnemonic with '~', the toolkit with '&'. */
QString MnemonicToQt(std::string_view cp850);
std::string MnemonicFromQt(const QString &text);
/* The text without its mnemonic mark, for widgets that show none. */
QString WithoutMnemonic(std::string_view cp850);

} // namespace pm::ctl

#endif
