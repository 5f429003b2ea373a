$set $dir = out
$set $time = 1440
# comment line
[output_interval]
$time  # minutes
$dir//put.txt name
