// Precompiled header shared by the library layers: the heavy, stable includes only.
#pragma once
#include <QtCore>
#include <QtNetwork>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>
#include <nlohmann/json.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
