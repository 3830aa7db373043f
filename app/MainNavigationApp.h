#pragma once
// The signed-in main view. The screen table and its frame are not part of the app yet; until they are, this
// page shows who is signed in and offers sign-out.
#include <QWidget>

class QLabel;

class MainNavigationApp : public QWidget {
    Q_OBJECT
public:
    explicit MainNavigationApp(QWidget* parent = nullptr);

private:
    void refresh();
    QLabel* _name = nullptr;
};
