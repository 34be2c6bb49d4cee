// The static objects that the program builds before the framework's own, in
// start-up order: the standard-stream guard (which also records the stop
// signals the parent left ignored), the discovery's state, the
// preset tables, the style constants. Their init_priority ranks set that
// order whatever the link order. Each executable compiles this file itself,
// so the references below keep every one of them in the program, the tables
// too, which nothing else in the program uses.
#include "app/InterruptSignals.h"
#include "app/StandardStreamGuards.h"
#include "app/StyleConstants.h"
#include "device/Discovery.h"
#include "presets/ModuleTables.h"

namespace
{

// Built first: nothing before it opens a descriptor, writes to a pipe or
// installs a signal handler.
struct StandardStreamGuard
{
    StandardStreamGuard()
    {
        guardStandardStreams();
        InterruptSignals::recordStartDispositions();
    }
};
__attribute__((init_priority(standardStreamGuardsInitPriority)))
const StandardStreamGuard standardStreamGuard;

} // namespace

static_assert(
    standardStreamGuardsInitPriority < discoveryStateInitPriority &&
        discoveryStateInitPriority < mvhw::moduleTablesInitPriority &&
        mvhw::moduleTablesInitPriority < styleConstantsInitPriority,
    "the standard-stream guard, the discovery's state, the preset tables, then the style constants");

extern const void* const startupObjects[];
const void* const startupObjects[] = {
    // the standard-stream guard
    &standardStreamGuard,
    // the discovery's state
    &deviceManagerCallback, &deviceRecords, &discoveredInputNames, &discoveredOutputNames,
    &inputToDeviceIndex, &scanMutex, &deviceRecordsMutex,
    // the preset tables
    &mvhw::moduleIdToNumber, &mvhw::ampNameToNumber, &mvhw::ampKeyToNumber, &mvhw::moduleNumberToId,
    &mvhw::ampNumberToName, &mvhw::ampNumberToKey,
    // the style constants
    &colourTitleGrey, &colourToastGrey, &colourButtonGrey, &colourLineGrey, &colourTextGrey};
