#pragma once
#include <gtest/gtest.h>
#include <QtCore>
#include <QtNetwork>
#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>
