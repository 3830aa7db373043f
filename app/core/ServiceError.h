#pragma once
// A failure that a service raises with a message meant for the user. Its text form, as the screens show it
// after their own words, is "Exception: " followed by the message.
#include <stdexcept>

class ServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
