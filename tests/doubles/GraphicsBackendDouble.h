// Double of the graphics front end's backend queries: tests set what they answer.
#pragma once

void SetDirectDrawObjectDouble(void* object);
