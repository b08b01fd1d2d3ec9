#include <iostream>
#include "util.h"
#include <vector> // containers
#include "util.h"
#include <sys/types.h>
#include <mylib>
#include <vector>
#include <<vector>>
#include "a b.h"
    #include <map>
i
li // nothing but a comment
int total = i;
total = 1; i vector
