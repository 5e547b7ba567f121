#pragma once

#include <QString>

// Why a server's folder could not be listed, as far as the failure tells: the
// reason a list adds after its error text, so that a refused log-on and a
// server that is down do not read the same.
enum class ServerFailure {
    Unknown,      // nothing to add
    LoginRefused, // the server refused the user name or password
    NoAnswer,     // no connection, or the server stopped answering
};

// The reason in the user's words, beginning in lower case ("the server did
// not answer"); a null string for Unknown.
QString serverFailureText(ServerFailure failure);

// The reason an errno of a network call gives: EACCES and EPERM are a refused
// log-on; a refused, unreachable or timed-out connection is no answer.
ServerFailure serverFailureFromErrno(int error);
