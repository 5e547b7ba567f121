/*
 * Switches the process-wide application home to a temporary folder and back; the destructor's body
 * restores the old path before m_dir, destroyed after it, removes the folder.
 */
#include "support/TestHome.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"

namespace testsupport {

TestHome::TestHome()
    : m_previous(foundation::AppHome::path())
{
    foundation::AppHome::setPath(m_dir.path());
    foundation::AppHome::ensure();
    foundation::UserDefaults::resetStandardUserDefaults();
}

TestHome::~TestHome()
{
    foundation::UserDefaults::resetStandardUserDefaults();
    foundation::AppHome::setPath(m_previous);
}

QString TestHome::documents() const
{
    return foundation::AppHome::documentsPath();
}

} // namespace testsupport
