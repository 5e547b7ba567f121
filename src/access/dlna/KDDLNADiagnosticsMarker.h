#pragma once

// Marks the command that shows what a media server answers for one object
// (the "Diagnostics" action of media-server rows), so that screens below the
// sources can find it among a row's commands with a dynamic cast to this
// class. It holds nothing and has no thread rules.
class KDDLNADiagnosticsMarker {
public:
    virtual ~KDDLNADiagnosticsMarker() = default;
};
