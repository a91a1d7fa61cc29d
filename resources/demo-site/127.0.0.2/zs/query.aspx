<!DOCTYPE html>
<html lang="zh-CN">
<head>
    <meta charset="utf-8">
    <meta name="viewport" content="width=device-width, initial-scale=1">
    <title>证书查询结果 - 西岭省计量测试研究院</title>
    <style>
        body { margin: 0; background: #f5f7fa; font: 14px/1.7 "Microsoft YaHei", "PingFang SC", sans-serif; color: #303133; }
        .site-header { background: #0b5aa2; color: #fff; padding: 14px 32px; }
        .site-header .brand { font-size: 20px; font-weight: bold; }
        .site-header nav a { color: #cfe3f7; margin-right: 18px; text-decoration: none; }
        .container { max-width: 880px; margin: 24px auto; background: #fff; padding: 24px 32px; box-shadow: 0 1px 4px rgba(0,0,0,.08); }
        .cert-table { width: 100%; border-collapse: collapse; }
        .cert-table th, .cert-table td { border: 1px solid #dcdfe6; padding: 8px 12px; text-align: left; }
        .cert-table th { width: 140px; background: #f2f6fc; font-weight: normal; color: #606266; }
        .badge { display: inline-block; padding: 0 10px; border-radius: 10px; }
        .badge.ok { background: #e1f3d8; color: #67c23a; }
        .site-footer { text-align: center; color: #909399; font-size: 12px; padding: 16px; }
    </style>
</head>
<body>
    <header class="site-header">
        <div class="brand">西岭省计量测试研究院</div>
        <nav>
            <a href="/">首页</a>
            <a href="/zs/">证书查询</a>
            <a href="/fw/">业务指南</a>
            <a href="/lx/">联系我们</a>
        </nav>
    </header>
    <main class="container">
        <h1>检定/校准证书查询结果</h1>
        <p class="query">您查询的证书编号：JJL26-00871</p>
        <table class="cert-table">
            <tbody>
                <tr>
                    <th scope="row">器具名称</th>
                    <td>电子天平</td>
                </tr>
                <tr>
                    <th scope="row">型号规格</th>
                    <td>DTP-220A (0~220)g</td>
                </tr>
                <tr>
                    <th scope="row">出厂编号</th>
                    <td>DT22A1907135</td>
                </tr>
                <tr>
                    <th scope="row">证书编号</th>
                    <td>JJL26-00871</td>
                </tr>
                <tr>
                    <th scope="row">检定日期</th>
                    <td>2026-03-27</td>
                </tr>
                <tr>
                    <th scope="row">有效期至</th>
                    <td>2027-03-26</td>
                </tr>
                <tr>
                    <th scope="row">检定单位</th>
                    <td>西岭省计量测试研究院</td>
                </tr>
                <tr>
                    <th scope="row">结论</th>
                    <td><span class="badge ok">合格</span></td>
                </tr>
            </tbody>
        </table>
        <p class="note">本结果由证书管理系统自动生成，仅用于核对证书真伪；证书内容以纸质证书为准。</p>
    </main>
    <footer class="site-footer">西岭省计量测试研究院 版权所有</footer>
</body>
</html>
