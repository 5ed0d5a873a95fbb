#pragma once

class QWidget;

namespace sarn {

// Hides `widget` and deletes it once the current turn of the event loop is over: for the parts a
// row or bubble drops while a handler of theirs may still be running (a tap that redraws the
// list). Everything dropped in one turn goes with one posted call, where
// `deleteLater` posts an event for each part, and every later post to a long queue of events is
// checked against all of them.
void discardLater(QWidget *widget);

} // namespace sarn
