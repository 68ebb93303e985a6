#pragma once
// Waits until the display server has processed everything the GUI has sent
// it so far (a round trip on the application's own connection), so a picture
// that was flushed is really on the screen. GUI thread only. Without a
// display server it returns at once.

namespace slate {

void syncDisplay();

}  // namespace slate
