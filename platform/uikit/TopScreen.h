#pragma once
// The screen a person sees: the top-most visible window that has a controller, followed through the
// controllers it presents and through navigation and tab bar containers to the one on top. The program
// logs it at each change so a person (or a window test) can tell where the client is.
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

namespace platform {

class View;
class ViewController;

std::shared_ptr<ViewController> topScreenController();
// A screen's view over the whole of its superview (a screen shown over another, whose view is added in
// front of the one it covers): what lies behind it is out of sight and takes no key.
bool coversWhatIsBehind(const View& v, const View& superview);
// Whether something in front covers the view, so that keys must not reach it: a screen shown in front
// (somewhere up its chain of superviews), a window in front that took the keys (an alert's, an action
// sheet's), or anything that would take a click at the view's middle instead of it (a card's backdrop).
bool isCoveredByAScreen(const View& v);

// The controller's class name, without namespaces ("ComicHomePageController2").
std::string controllerClassName(const ViewController& controller);
// A type's name, demangled and without namespaces.
std::string shortClassName(const std::type_info& type);

// One handler, run on the run loop once after a burst of screen changes (controllers appearing or
// disappearing); null removes it.
void setScreenChangeHandler(std::function<void()> handler);
// Sent by the controllers' appearance transitions.
void noteScreenChange();

}  // namespace platform
