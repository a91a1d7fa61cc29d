#include "app/start_application.h"

int main(int argc, char** argv)
{
    return StartApplication(argc, argv);
}
