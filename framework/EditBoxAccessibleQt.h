#pragma once
// What assistive technology gets of an EditBox (EditBoxQt.h): its text as
// the control reads it, so that a line that goes on in continuation blocks
// is read, and moved through, as the one line it is. Dialog thread only.

// Installs the interface's factory, once for the program; each EditBox's
// constructor calls it.
void installEditBoxAccessible();
