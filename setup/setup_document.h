// The parsed setup description itself, for the loader and the queries of this folder only;
// everything else reads it through the queries of setup_description.h.
#pragma once

#include <pugixml.hpp>

// One per process, reset and loaded once at start-up, read-only afterwards (both threads
// query it without a lock). Counts as loaded when it has a first child, the root element.
// pugixml is built without exceptions: an XPath that does not compile selects nothing.
extern pugi::xml_document SetupDocument;
