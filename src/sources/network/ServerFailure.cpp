/*
 * Sorts network errno values into a few reasons and turns a reason into localised text that a list
 * can add to its error.
 */
#include "sources/network/ServerFailure.h"

#include "platform/foundation/Localization.h"

#include <cerrno>

QString serverFailureText(ServerFailure failure)
{
    switch (failure) {
    case ServerFailure::LoginRefused:
        return foundation::localized("the user name or password was refused");
    case ServerFailure::NoAnswer:
        return foundation::localized("the server did not answer");
    // Falls out to the null string; without a default label, compilers can warn when a new
    // enumerator is not handled.
    case ServerFailure::Unknown:
        break;
    }
    return QString();
}

ServerFailure serverFailureFromErrno(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return ServerFailure::LoginRefused;
    case ECONNREFUSED:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENETUNREACH:
        return ServerFailure::NoAnswer;
    default:
        return ServerFailure::Unknown;
    }
}
