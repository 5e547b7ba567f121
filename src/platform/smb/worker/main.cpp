// vantroc-smb-worker: runs one SMB context for the program (see smb::Context).
#include "platform/smb/SmbClient.h"

int main(int argc, char** argv) { return smb::runWorker(argc, argv); }
